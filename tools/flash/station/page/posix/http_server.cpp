// The page's server on Linux: cpp-httplib (Debian's libcpp-httplib), a thread per client.
#include "tools/flash/station/page/http_server.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// Set on the thread that answers a client over the limit: it gets 503 and nothing else.
thread_local bool t_over_limit = false;

// Each client gets a thread of its own, up to the limit; the ones past it are read (within
// the time-out) and answered 503 by a few threads of their own, so that a crowd never holds
// up the clients already served.
class BoundedClients : public httplib::TaskQueue {
public:
    explicit BoundedClients(size_t max_clients)
        : max_clients_(max_clients), served_(max_clients), refused_(kRefusingThreads) {}

    void enqueue(std::function<void()> serve) override {
        if (active_.load() >= max_clients_) {
            refused_.enqueue([serve = std::move(serve)] {
                t_over_limit = true;
                serve();
                t_over_limit = false;
            });
            return;
        }
        ++active_;
        served_.enqueue([this, serve = std::move(serve)] {
            serve();
            --active_;
        });
    }

    void shutdown() override {
        served_.shutdown();
        refused_.shutdown();
    }

private:
    static constexpr size_t kRefusingThreads = 2;
    const size_t max_clients_;
    std::atomic<size_t> active_{0};
    httplib::ThreadPool served_, refused_;
};

void Apply(const HttpResponse &from, httplib::Response &to) {
    to.status = from.status;
    for (const auto &[name, value] : from.headers)
        to.set_header(name, value);
    if (!from.stream) {
        to.set_content(from.body, from.content_type);
        return;
    }
    to.set_chunked_content_provider(from.content_type,
                                    [stream = from.stream](size_t, httplib::DataSink &sink) {
                                        std::string piece;
                                        if (!stream->Next(&piece)) {
                                            sink.done();
                                            return true;
                                        }
                                        return sink.write(piece.data(), piece.size());
                                    });
}

class HttplibServer : public HttpServer {
public:
    HttplibServer(HttpRoutes &routes, const HttpLimits &limits) : routes_(routes) {
        server_.new_task_queue = [max = limits.max_clients] { return new BoundedClients(max); };
        server_.set_read_timeout(limits.read_timeout);
        server_.set_write_timeout(limits.write_timeout);
        server_.set_keep_alive_timeout(limits.idle_timeout.count());
        server_.set_payload_max_length(limits.max_request_bytes);
        server_.set_tcp_nodelay(true);
        // httplib's own default shares the port (SO_REUSEPORT): a second station on it would
        // take half of the first one's clients instead of being refused.
        server_.set_socket_options([](socket_t socket) {
            const int yes = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // Every request that was read goes to the shared routes; httplib's own routing is
        // not used.
        server_.set_pre_routing_handler([this](const httplib::Request &request,
                                               httplib::Response &response) {
            if (t_over_limit) {
                Apply(HttpRoutes::Refusal(503), response);
                response.set_header("Connection", "close");
            } else {
                const bool has_body = request.get_header_value<uint64_t>("Content-Length") > 0 ||
                                      request.has_header("Transfer-Encoding");
                Apply(routes_.Serve({request.method, request.path, has_body,
                                     request.get_header_value("Last-Event-ID")}),
                      response);
            }
            return httplib::Server::HandlerResponse::Handled;
        });
        // What httplib refuses itself (a request it cannot read, too large) gets a plain line.
        server_.set_error_handler(httplib::Server::HandlerWithResponse(
            [](const httplib::Request &, httplib::Response &response) {
                if (!response.body.empty() || response.content_provider_)
                    return httplib::Server::HandlerResponse::Unhandled;
                Apply(HttpRoutes::Refusal(response.status), response);
                return httplib::Server::HandlerResponse::Handled;
            }));
    }

    ~HttplibServer() override { Stop(); }

    std::string Listen(const HttpAddress &address) {
        errno = 0;
        if (!server_.bind_to_port(address.host, address.port)) {
            const int error = errno;
            return "无法在 " + address.Authority() + " 提供网页：" +
                   (error ? std::strerror(error) : "地址不可用");
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        return "";
    }

    void Stop() override {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

private:
    HttpRoutes &routes_;
    httplib::Server server_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<HttpServer> StartHttpServer(const HttpAddress &address, HttpRoutes &routes,
                                            const HttpLimits &limits, std::string *error) {
    auto server = std::make_unique<HttplibServer>(routes, limits);
    *error = server->Listen(address);
    if (!error->empty())
        return nullptr;
    return server;
}

// The page's server on Linux: GNU libmicrohttpd (Debian's libmicrohttpd), a server made for
// embedding in long-running daemons. One thread of its own serves every connection (epoll);
// each client's request and what is on its way to it live in a pool of fixed size; a
// connection quiet past its time-out is closed. Ours are the door (client_gate.h: the limit of
// clients answered at once, the deadline of a whole request) and the event streams
// (stream_pump.h).
#include "tools/flash/station/page/http_server.h"

#include "tools/flash/station/page/posix/client_gate.h"
#include "tools/flash/station/page/posix/stream_pump.h"

#include <microhttpd.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>

namespace {

// The page never holds more than a quarter of the descriptors the process may open: the rest
// are the station's, for its ports, its journal and its database.
size_t ClientsWithinDescriptors(size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    return std::max<size_t>(1, std::min<size_t>(wanted, limit.rlim_cur / 4));
}

int SocketOf(MHD_Connection *connection) {
    const MHD_ConnectionInfo *info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info ? info->connect_fd : -1;
}

std::string Header(MHD_Connection *connection, const char *name) {
    const char *value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

// The target with its query, counted; whether any one header is past the limit.
struct Sizes {
    size_t limit;
    size_t target = 0;
    bool header_too_long = false;
};

MHD_Result CountArgument(void *sizes, MHD_ValueKind, const char *key, const char *value) {
    static_cast<Sizes *>(sizes)->target += strlen(key) + (value ? strlen(value) + 2 : 1);
    return MHD_YES;
}

MHD_Result CheckHeader(void *sizes, MHD_ValueKind, const char *key, const char *value) {
    auto *seen = static_cast<Sizes *>(sizes);
    if (strlen(key) + (value ? strlen(value) : 0) + 2 > seen->limit)
        seen->header_too_long = true;
    return MHD_YES;
}

// 414 or 431 for a request whose target or a header is past the limit, else 0.
int TooLarge(MHD_Connection *connection, const char *url, size_t limit) {
    Sizes sizes{limit, strlen(url)};
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CountArgument, &sizes);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, CheckHeader, &sizes);
    return sizes.target > limit ? 414 : sizes.header_too_long ? 431 : 0;
}

HttpRequest FromServer(MHD_Connection *connection, const char *url, const char *method) {
    HttpRequest request;
    request.method = method;
    request.path = url;
    const std::string length = Header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    request.has_body = (!length.empty() && length.find_first_not_of('0') != std::string::npos) ||
                       !Header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING).empty();
    request.last_event_id = Header(connection, "Last-Event-ID");
    return request;
}

class MhdServer : public HttpServer {
public:
    MhdServer(HttpRoutes &routes, const HttpLimits &limits)
        : routes_(routes), limits_(limits), clients_(ClientsWithinDescriptors(limits.max_clients)),
          gate_(clients_, limits.read_timeout) {}

    ~MhdServer() override { Stop(); }

    std::string Listen(const HttpAddress &address) {
        address_ = address;
        if (std::string error = gate_.Listen(address); !error.empty())
            return error;
        // The gate holds the number of clients; the server's own limit, above it, is never
        // reached (client_gate.h says why it must not be).
        const auto server_limit = static_cast<unsigned>(2 * clients_);
        const auto read_timeout = static_cast<unsigned>(limits_.read_timeout.count());
        daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL |
                                       MHD_USE_NO_LISTEN_SOCKET | MHD_ALLOW_SUSPEND_RESUME,
                                   0, nullptr, nullptr, &MhdServer::Access, this,                //
                                   MHD_OPTION_CONNECTION_LIMIT, server_limit,                    //
                                   MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.max_client_bytes, //
                                   MHD_OPTION_CONNECTION_TIMEOUT, read_timeout,                  //
                                   MHD_OPTION_NOTIFY_CONNECTION, &MhdServer::Connection, this,   //
                                   MHD_OPTION_NOTIFY_COMPLETED, &MhdServer::Completed, this,     //
                                   MHD_OPTION_END);
        if (!daemon_) {
            gate_.Close();
            return "无法在 " + address.Authority() + " 提供网页：无法启动网页服务";
        }
        gate_.Open(daemon_, [this](int socket) { HungUp(socket); });
        return "";
    }

    std::string Url() const override { return address_.Url(); }

    void Stop() override {
        gate_.Close();
        if (daemon_) {
            // The server closes no connection at rest: each stream's goes on to its end.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stopping_ = true;
                for (const auto &pump : pumps_)
                    pump->End();
            }
            MHD_stop_daemon(daemon_);
            daemon_ = nullptr;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        pumps_.clear();
    }

private:
    // Called once the request's head is read, and again once the request is whole. An answer
    // given on the first call closes the connection (the server reads no more of it): right
    // for a request with a body, which is refused unread; the others are answered on the
    // second, and their connection kept alive.
    static MHD_Result Access(void *server, MHD_Connection *connection, const char *url,
                             const char *method, const char *, const char *, size_t *,
                             void **request) {
        auto *self = static_cast<MhdServer *>(server);
        if (!*request) {
            *request = self;
            self->gate_.Answering(SocketOf(connection));
            if (!FromServer(connection, url, method).has_body)
                return MHD_YES;
        }
        return self->Answer(connection, url, method);
    }

    static void Connection(void *server, MHD_Connection *connection, void **,
                           MHD_ConnectionNotificationCode code) {
        ClientGate &gate = static_cast<MhdServer *>(server)->gate_;
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            gate.Started(SocketOf(connection));
        else
            gate.Closed(SocketOf(connection));
    }

    // An answer sent whole: a kept-alive connection waits for its next request, briefly.
    static void Completed(void *server, MHD_Connection *connection, void **,
                          MHD_RequestTerminationCode how) {
        if (how != MHD_REQUEST_TERMINATED_COMPLETED_OK)
            return;
        const auto *self = static_cast<MhdServer *>(server);
        MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT,
                                  static_cast<unsigned>(self->limits_.idle_timeout.count()));
        static_cast<MhdServer *>(server)->gate_.Reading(SocketOf(connection));
    }

    MHD_Result Answer(MHD_Connection *connection, const char *url, const char *method) {
        // A client that stops reading its answer goes after the write time-out.
        MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT,
                                  static_cast<unsigned>(limits_.write_timeout.count()));
        const HttpRequest request = FromServer(connection, url, method);
        HttpResponse response;
        if (const int status = TooLarge(connection, url, limits_.max_request_bytes)) {
            response = HttpRoutes::Refusal(status);
            response.headers.emplace_back("Connection", "close");
        } else {
            response = routes_.Serve(request);
        }
        return Queue(connection, response);
    }

    MHD_Result Queue(MHD_Connection *connection, HttpResponse &from) {
        MHD_Response *response = from.stream ? StartStream(connection, from.stream) : nullptr;
        if (from.stream && !response) {
            from = HttpRoutes::Refusal(503);
            from.headers.emplace_back("Connection", "close");
        }
        if (!response)
            response = MHD_create_response_from_buffer(from.body.size(), from.body.data(),
                                                       MHD_RESPMEM_MUST_COPY);
        if (!response)
            return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, from.content_type.c_str());
        for (const auto &[name, value] : from.headers)
            MHD_add_response_header(response, name.c_str(), value.c_str());
        const MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(from.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    // A client gone while its stream waits for a piece: its place is free at once, not after
    // the stream's next piece found it gone.
    void HungUp(int socket) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &pump : pumps_)
            if (pump->socket() == socket)
                pump->End();
    }

    // The response that carries a stream, or nullptr when no other may start: each holds a
    // thread while it waits for its next piece (a stream whose client went is let go only once
    // that wait ends), and none starts once the server stops (it must leave none at rest).
    MHD_Response *StartStream(MHD_Connection *connection, std::shared_ptr<EventStream> stream) {
        std::lock_guard<std::mutex> lock(mutex_);
        pumps_.remove_if([](const std::shared_ptr<StreamPump> &pump) { return pump->Done(); });
        if (stopping_ || pumps_.size() >= clients_)
            return nullptr;
        auto pump =
            std::make_shared<StreamPump>(connection, SocketOf(connection), std::move(stream));
        MHD_Response *response = StreamPump::Response(pump);
        if (response)
            pumps_.push_back(pump);
        return response;
    }

    HttpRoutes &routes_;
    const HttpLimits limits_;
    const size_t clients_;
    HttpAddress address_;
    ClientGate gate_;
    MHD_Daemon *daemon_ = nullptr;
    std::mutex mutex_;
    bool stopping_ = false;
    std::list<std::shared_ptr<StreamPump>> pumps_;
};

} // namespace

std::unique_ptr<HttpServer> StartHttpServer(const HttpAddress &address, HttpRoutes &routes,
                                            const HttpLimits &limits, std::string *error) {
    auto server = std::make_unique<MhdServer>(routes, limits);
    *error = server->Listen(address);
    if (!error->empty())
        return nullptr;
    return server;
}

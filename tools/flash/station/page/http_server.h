// The page's HTTP server behind one small interface of ours: the routes, the page, the event
// stream and the metrics are shared code (page_routes.h); each system serves them with its
// own well-kept server: GNU libmicrohttpd on Linux (posix/), the system's HTTP Server API on
// Windows (windows/).
//
// Threads: the server's own threads call Serve() and drain event streams; whoever started
// the server stops it. Nothing here ever runs on the station's loop.
#pragma once

#include "tools/flash/station/page/http_address.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;        // as sent: GET, HEAD, POST, ...
    std::string path;          // the target without its query: /metrics
    bool has_body = false;     // it announced a body (a length above 0, or chunks)
    std::string last_event_id; // a feed taken up again: the id of the last event it had
    // The server sends a stream's first piece alone, as the whole answer (a system that cannot
    // stream): the stream gives one within half a second, so that the answer comes at once.
    bool one_piece = false;
};

// A stream of text sent as it comes (Server-Sent Events): the server asks for the next piece
// until the stream ends or the client goes.
class EventStream {
public:
    virtual ~EventStream() = default;
    // The next piece to send, waiting for it as long as it takes; false when the stream ends.
    virtual bool Next(std::string *piece) = 0;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set for an event stream: the body is sent piece by piece, without a length.
    std::shared_ptr<EventStream> stream;
};

// What the routes answer for every request that reached them.
class HttpRoutes {
public:
    virtual ~HttpRoutes() = default;
    virtual HttpResponse Serve(const HttpRequest &request) = 0;
    // The answer to a request refused before it reached the routes: too many clients (503),
    // from another computer to a page served to this one only (403), one the server could
    // not read (400 and its kin).
    static HttpResponse Refusal(int status);
};

// The bounds that keep the page safe beside the station, whatever its clients do.
struct HttpLimits {
    size_t max_clients = 64;               // connections at once; more get 503 and are closed
    std::chrono::seconds read_timeout{2};  // a request arrives whole within this, or goes
    std::chrono::seconds write_timeout{5}; // a client that stops reading goes
    std::chrono::seconds idle_timeout{1};  // a kept-alive connection with no new request
    size_t max_request_bytes = 8192;       // the target, each header
    size_t max_client_bytes = 32 * 1024;   // a client's request and what is on its way to it
};

class HttpServer {
public:
    virtual ~HttpServer() = default;
    // Stops serving: every stream ends and every connection closes, whatever the clients do.
    // A stream waiting in Next() is waited for: end its source first. Idempotent.
    virtual void Stop() = 0;
    // Where a browser on this computer finds the page: http://127.0.0.1:8080/
    virtual std::string Url() const = 0;
};

// Serves `routes` on `address` until stopped; nullptr with the reason in *error when it
// cannot (the port in use, an address this computer does not have, no right to it).
std::unique_ptr<HttpServer> StartHttpServer(const HttpAddress &address, HttpRoutes &routes,
                                            const HttpLimits &limits, std::string *error);

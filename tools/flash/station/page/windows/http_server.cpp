// The page's server on Windows: the system's HTTP Server API (http.sys), which accepts the
// connections, reads and bounds each request itself (its head within 16 KB, the time-outs and
// the number of connections set below), and keeps idle connections. Threads of ours, one for
// each client the page takes and two to say 503 past them, wait for requests. An answer goes
// at once; an event feed's head goes at once too, then its pieces as they come (chunked), on
// the thread that answered it, each within the write time-out. Wine's http.sys (8.0, Debian
// 12's) cannot send a body in pieces: there each piece of a feed is a response of its own.
#include "tools/flash/station/page/http_server.h"

#include "platform/win32/utf16.h"

// winsock2 before windows.h, and http.h after both.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <http.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr ULONG kRequestBytes = 16 * 1024;
// Where a feed is a response a piece: the browser asks for the next piece a tenth of a second
// after the last, which keeps the feed's pace.
const char kAskAgainSoon[] = "retry: 100\n\n";

// Wine's HTTP Server API has no HttpSendResponseEntityBody (calling it ends the program).
bool SystemStreams() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

struct Reason {
    int status;
    const char *phrase;
};

constexpr Reason kReasons[] = {
    {200, "OK"},
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {431, "Request Header Fields Too Large"},
    {503, "Service Unavailable"},
};

const char *ReasonPhrase(int status) {
    for (const Reason &reason : kReasons)
        if (reason.status == status)
            return reason.phrase;
    return "Error";
}

// The system names the common verbs by number; the routes only tell GET and HEAD apart from
// the rest.
const char *VerbName(const HTTP_REQUEST &request) {
    if (request.Verb == HttpVerbGET)
        return "GET";
    if (request.Verb == HttpVerbHEAD)
        return "HEAD";
    return "OTHER";
}

std::string UnknownHeader(const HTTP_REQUEST &request, const char *name) {
    for (USHORT i = 0; i < request.Headers.UnknownHeaderCount; ++i) {
        const HTTP_UNKNOWN_HEADER &header = request.Headers.pUnknownHeaders[i];
        if (header.NameLength == strlen(name) &&
            _strnicmp(header.pName, name, header.NameLength) == 0)
            return std::string(header.pRawValue, header.RawValueLength);
    }
    return "";
}

HttpRequest FromSystem(const HTTP_REQUEST &request) {
    HttpRequest ours;
    ours.method = VerbName(request);
    std::string target(request.pRawUrl ? request.pRawUrl : "", request.RawUrlLength);
    ours.path = target.substr(0, target.find('?'));
    const HTTP_KNOWN_HEADER &length = request.Headers.KnownHeaders[HttpHeaderContentLength];
    ours.has_body = (request.Flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) != 0 ||
                    (length.RawValueLength > 0 &&
                     std::string(length.pRawValue, length.RawValueLength) != "0") ||
                    request.Headers.KnownHeaders[HttpHeaderTransferEncoding].RawValueLength > 0;
    ours.last_event_id = UnknownHeader(request, "Last-Event-ID");
    return ours;
}

bool IsLoopback(const SOCKADDR *address) {
    if (!address)
        return false;
    if (address->sa_family == AF_INET)
        return reinterpret_cast<const SOCKADDR_IN *>(address)->sin_addr.S_un.S_un_b.s_b1 == 127;
    if (address->sa_family == AF_INET6) {
        const IN6_ADDR &v6 = reinterpret_cast<const SOCKADDR_IN6 *>(address)->sin6_addr;
        static const IN6_ADDR kLoopback = IN6ADDR_LOOPBACK_INIT;
        return memcmp(&v6, &kLoopback, sizeof v6) == 0;
    }
    return false;
}

// Whether the connection came in at `host`, the address the page was asked to serve on.
bool ArrivedAt(const SOCKADDR *local, const std::string &host) {
    if (!local)
        return false;
    if (local->sa_family == AF_INET) {
        IN_ADDR asked{};
        return inet_pton(AF_INET, host.c_str(), &asked) == 1 &&
               memcmp(&reinterpret_cast<const SOCKADDR_IN *>(local)->sin_addr, &asked,
                      sizeof asked) == 0;
    }
    if (local->sa_family == AF_INET6) {
        IN6_ADDR asked{};
        return inet_pton(AF_INET6, host.c_str(), &asked) == 1 &&
               memcmp(&reinterpret_cast<const SOCKADDR_IN6 *>(local)->sin6_addr, &asked,
                      sizeof asked) == 0;
    }
    return false;
}

// Headers that have a place of their own in the API; the rest go as unknown ones.
int KnownHeader(const std::string &name) {
    if (name == "Allow")
        return HttpHeaderAllow;
    if (name == "Cache-Control")
        return HttpHeaderCacheControl;
    if (name == "Connection")
        return HttpHeaderConnection;
    return -1;
}

// A piece of a chunked body: its length in hex, the piece, the line's end.
std::string Chunk(const std::string &piece) {
    char length[20];
    std::snprintf(length, sizeof length, "%zx\r\n", piece.size());
    return length + piece + "\r\n";
}

HTTP_DATA_CHUNK MemoryChunk(const std::string &bytes) {
    HTTP_DATA_CHUNK chunk{};
    chunk.DataChunkType = HttpDataChunkFromMemory;
    chunk.FromMemory.pBuffer = const_cast<char *>(bytes.data());
    chunk.FromMemory.BufferLength = static_cast<ULONG>(bytes.size());
    return chunk;
}

class SystemHttpServer : public HttpServer {
public:
    SystemHttpServer(HttpRoutes &routes, const HttpLimits &limits)
        : routes_(routes), limits_(limits) {}
    ~SystemHttpServer() override { Stop(); }

    std::string Listen(const HttpAddress &address) {
        address_ = address;
        const HTTPAPI_VERSION version = HTTPAPI_VERSION_2;
        ULONG error = HttpInitialize(version, HTTP_INITIALIZE_SERVER, nullptr);
        if (error != NO_ERROR)
            return Failure(error);
        initialized_ = true;
        if ((error = HttpCreateServerSession(version, &session_, 0)) != NO_ERROR ||
            (error = HttpCreateRequestQueue(version, nullptr, nullptr, 0, &queue_)) != NO_ERROR)
            return Failure(error);
        Bound();
        if ((error = Register()) != NO_ERROR)
            return Failure(error);
        stopping_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // A thread for each client the page takes, and two to say 503 past them: a feed
        // holds its thread for as long as it lasts.
        for (size_t i = 0; i < limits_.max_clients + 2; ++i)
            threads_.emplace_back([this] { Receive(); });
        return "";
    }

    void Stop() override {
        if (stopping_)
            SetEvent(stopping_);
        for (std::thread &thread : threads_)
            thread.join();
        threads_.clear();
        if (queue_)
            HttpCloseRequestQueue(queue_);
        for (const HTTP_URL_GROUP_ID group : groups_)
            HttpCloseUrlGroup(group);
        groups_.clear();
        if (session_)
            HttpCloseServerSession(session_);
        if (initialized_)
            HttpTerminate(HTTP_INITIALIZE_SERVER, nullptr);
        if (stopping_)
            CloseHandle(stopping_);
        queue_ = nullptr, session_ = 0, initialized_ = false, stopping_ = nullptr;
    }

    std::string Url() const override {
        if (address_.Loopback() && !by_address_)
            return "http://localhost:" + std::to_string(address_.port) + "/";
        return address_.Url();
    }

private:
    // The system's own bounds of the page's clients. Each is the system's to keep; Wine takes
    // none of them (its http.sys has no time-outs), so none is required.
    void Bound() {
        HTTP_TIMEOUT_LIMIT_INFO timeouts{};
        timeouts.Flags.Present = 1;
        const auto read = static_cast<USHORT>(limits_.read_timeout.count());
        timeouts.EntityBody = read;
        timeouts.DrainEntityBody = read;
        timeouts.RequestQueue = read;
        timeouts.HeaderWait = read; // the whole head of a request, however it dribbles
        timeouts.IdleConnection = static_cast<USHORT>(limits_.idle_timeout.count());
        HttpSetServerSessionProperty(session_, HttpServerTimeoutsProperty, &timeouts,
                                     sizeof timeouts);
        HTTP_CONNECTION_LIMIT_INFO connections{};
        connections.Flags.Present = 1;
        connections.MaxConnections = static_cast<ULONG>(limits_.max_clients);
        HTTP_QOS_SETTING_INFO qos{HttpQosSettingTypeConnectionLimit, &connections};
        HttpSetServerSessionProperty(session_, HttpServerQosProperty, &qos, sizeof qos);
        // Requests waiting for a thread of ours: past these the system answers 503 itself.
        ULONG waiting = static_cast<ULONG>(limits_.max_clients);
        HttpSetRequestQueueProperty(queue_, HttpServerQueueLengthProperty, &waiting, sizeof waiting,
                                    0, nullptr);
    }

    // The URLs the page answers at: 0.0.0.0 (or ::) as every name (+), which needs a URL
    // reservation for a user who is not an administrator; the same for one address. The page
    // for this computer only is registered as http://localhost:PORT/, which any user may, and
    // as its address too where the user may (an administrator, or a reservation; Wine), so
    // that the address the station names is the one that answers.
    ULONG Register() {
        const std::wstring port = std::to_wstring(address_.port);
        if (address_.Any())
            return AddUrl(L"http://+:" + port + L"/");
        const std::wstring by_address = L"http://" + Utf16(address_.Authority()) + L"/";
        if (!address_.Loopback())
            return AddUrl(by_address);
        if (const ULONG error = AddUrl(L"http://localhost:" + port + L"/"); error != NO_ERROR)
            return error;
        by_address_ = AddUrl(by_address) == NO_ERROR;
        return NO_ERROR;
    }

    // A URL in a group of its own (Wine takes one URL a group), bound to the queue.
    ULONG AddUrl(const std::wstring &url) {
        HTTP_URL_GROUP_ID group = 0;
        ULONG error = HttpCreateUrlGroup(session_, &group, 0);
        if (error != NO_ERROR)
            return error;
        groups_.push_back(group);
        HTTP_BINDING_INFO binding{};
        binding.Flags.Present = 1;
        binding.RequestQueueHandle = queue_;
        if ((error = HttpSetUrlGroupProperty(group, HttpServerBindingProperty, &binding,
                                             sizeof binding)) != NO_ERROR)
            return error;
        return HttpAddUrlToUrlGroup(group, url.c_str(), 0, 0);
    }

    std::string Failure(ULONG error) {
        std::string why;
        switch (error) {
        case ERROR_ACCESS_DENIED:
            why = "没有权限（非管理员需先运行 netsh http add urlacl url=http://+:" +
                  std::to_string(address_.port) + "/ user=用户名）";
            break;
        case ERROR_ALREADY_EXISTS:
        case ERROR_SHARING_VIOLATION:
            why = "端口已被占用";
            break;
        default:
            why = "错误 " + std::to_string(error);
        }
        return "无法在 " + address_.Authority() + " 提供网页：" + why;
    }

    // One receiving thread: waits for a request or the end, answers it, and again.
    void Receive() {
        std::vector<char> buffer(kRequestBytes);
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        for (;;) {
            ResetEvent(overlapped.hEvent);
            auto *request = reinterpret_cast<HTTP_REQUEST *>(buffer.data());
            ULONG got = 0;
            ULONG error = HttpReceiveHttpRequest(queue_, HTTP_NULL_ID, 0, request, kRequestBytes,
                                                 nullptr, &overlapped);
            if (error == ERROR_IO_PENDING) {
                const HANDLE events[] = {overlapped.hEvent, stopping_};
                if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    CancelIoEx(queue_, &overlapped);
                    GetOverlappedResult(queue_, &overlapped, &got, TRUE);
                    break;
                }
                error = GetOverlappedResult(queue_, &overlapped, &got, FALSE) ? NO_ERROR
                                                                              : GetLastError();
            }
            if (error == ERROR_MORE_DATA) {
                Whole(request->RequestId, HttpRoutes::Refusal(431), false);
                continue;
            }
            if (error != NO_ERROR)
                break;
            Answer(*request);
        }
        CloseHandle(overlapped.hEvent);
    }

    // A page for this computer only is for no other computer; one on an address is for the
    // connections that came in at that address (the system listens on every address of the
    // port whatever the URL names, and a request may name any host).
    bool ServedHere(const HTTP_REQUEST &request) const {
        if (address_.Any())
            return true;
        if (address_.Loopback())
            return IsLoopback(request.Address.pRemoteAddress) &&
                   IsLoopback(request.Address.pLocalAddress);
        return ArrivedAt(request.Address.pLocalAddress, address_.host);
    }

    void Answer(const HTTP_REQUEST &request) {
        if (!ServedHere(request)) {
            Whole(request.RequestId, HttpRoutes::Refusal(403), false);
            return;
        }
        if (active_.fetch_add(1) >= limits_.max_clients) {
            HttpResponse busy = HttpRoutes::Refusal(503);
            busy.headers.emplace_back("Connection", "close");
            Whole(request.RequestId, busy, false);
            --active_;
            return;
        }
        HttpRequest ours = FromSystem(request);
        ours.one_piece = !streams_;
        HttpResponse response = routes_.Serve(ours);
        const bool head = ours.method == "HEAD";
        if (response.stream && !head && streams_)
            Stream(request.RequestId, response);
        else if (response.stream && !head)
            OnePiece(request.RequestId, response);
        else
            Whole(request.RequestId, response, head);
        --active_;
    }

    // A feed as one response of its first piece, for a system that cannot stream.
    void OnePiece(HTTP_REQUEST_ID id, HttpResponse &response) {
        std::string piece;
        if (!response.stream->Next(&piece))
            piece = ":\n\n";
        response.body = piece + kAskAgainSoon;
        response.stream.reset();
        Whole(id, response, false);
    }

    // The head at once, then each piece as the stream gives it, until it ends, the client
    // goes, or the page stops.
    void Stream(HTTP_REQUEST_ID id, const HttpResponse &from) {
        const std::string chunked = "chunked";
        if (!Send(id, from, {}, HTTP_SEND_RESPONSE_FLAG_MORE_DATA, false, &chunked))
            return;
        std::string piece;
        while (WaitForSingleObject(stopping_, 0) == WAIT_TIMEOUT && from.stream->Next(&piece))
            if (!Body(id, Chunk(piece), HTTP_SEND_RESPONSE_FLAG_MORE_DATA))
                return;
        Body(id, "0\r\n\r\n", 0);
    }

    void Whole(HTTP_REQUEST_ID id, const HttpResponse &from, bool head) {
        Send(id, from, from.body, 0, head, nullptr);
    }

    // The response's status and head, with `body` (none for HEAD: its length only).
    bool Send(HTTP_REQUEST_ID id, const HttpResponse &from, const std::string &body, ULONG flags,
              bool head, const std::string *encoding) {
        HTTP_RESPONSE response{};
        response.StatusCode = static_cast<USHORT>(from.status);
        response.pReason = ReasonPhrase(from.status);
        response.ReasonLength = static_cast<USHORT>(strlen(response.pReason));
        auto known = [&](int header, const std::string &value) {
            response.Headers.KnownHeaders[header].pRawValue = value.c_str();
            response.Headers.KnownHeaders[header].RawValueLength =
                static_cast<USHORT>(value.size());
        };
        known(HttpHeaderContentType, from.content_type);
        if (encoding)
            known(HttpHeaderTransferEncoding, *encoding);
        std::vector<HTTP_UNKNOWN_HEADER> unknown;
        for (const auto &[name, value] : from.headers) {
            if (const int header = KnownHeader(name); header >= 0) {
                known(header, value);
            } else {
                HTTP_UNKNOWN_HEADER extra{};
                extra.pName = name.c_str();
                extra.NameLength = static_cast<USHORT>(name.size());
                extra.pRawValue = value.c_str();
                extra.RawValueLength = static_cast<USHORT>(value.size());
                unknown.push_back(extra);
            }
        }
        response.Headers.UnknownHeaderCount = static_cast<USHORT>(unknown.size());
        response.Headers.pUnknownHeaders = unknown.data();
        HTTP_DATA_CHUNK chunk = MemoryChunk(body);
        const std::string length = std::to_string(body.size());
        if (head)
            known(HttpHeaderContentLength, length);
        else if (!body.empty()) {
            response.EntityChunkCount = 1;
            response.pEntityChunks = &chunk;
        }
        return Wait(id, [&](OVERLAPPED *overlapped) {
            return HttpSendHttpResponse(queue_, id, flags, &response, nullptr, nullptr, nullptr, 0,
                                        overlapped, nullptr);
        });
    }

    bool Body(HTTP_REQUEST_ID id, const std::string &bytes, ULONG flags) {
        HTTP_DATA_CHUNK chunk = MemoryChunk(bytes);
        return Wait(id, [&](OVERLAPPED *overlapped) {
            return HttpSendResponseEntityBody(queue_, id, flags, 1, &chunk, nullptr, nullptr, 0,
                                              overlapped, nullptr);
        });
    }

    // Sends within the write time-out: a client that takes nothing for so long, or a page
    // that stops meanwhile, ends the request and its connection.
    template <typename SendCall> bool Wait(HTTP_REQUEST_ID id, SendCall send) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ULONG error = send(&overlapped);
        if (error == ERROR_IO_PENDING) {
            const HANDLE events[] = {overlapped.hEvent, stopping_};
            const DWORD limit = static_cast<DWORD>(limits_.write_timeout.count() * 1000);
            if (WaitForMultipleObjects(2, events, FALSE, limit) != WAIT_OBJECT_0) {
                HttpCancelHttpRequest(queue_, id, nullptr);
                CancelIoEx(queue_, &overlapped);
            }
            DWORD sent = 0;
            error =
                GetOverlappedResult(queue_, &overlapped, &sent, TRUE) ? NO_ERROR : GetLastError();
        }
        CloseHandle(overlapped.hEvent);
        return error == NO_ERROR;
    }

    HttpRoutes &routes_;
    const HttpLimits limits_;
    const bool streams_ = SystemStreams();
    HttpAddress address_;
    bool by_address_ = false; // a page for this computer registered by its address too
    bool initialized_ = false;
    HTTP_SERVER_SESSION_ID session_ = 0;
    std::vector<HTTP_URL_GROUP_ID> groups_;
    HANDLE queue_ = nullptr;
    HANDLE stopping_ = nullptr;
    std::atomic<size_t> active_{0};
    std::vector<std::thread> threads_;
};

} // namespace

std::unique_ptr<HttpServer> StartHttpServer(const HttpAddress &address, HttpRoutes &routes,
                                            const HttpLimits &limits, std::string *error) {
    auto server = std::make_unique<SystemHttpServer>(routes, limits);
    *error = server->Listen(address);
    if (!error->empty())
        return nullptr;
    return server;
}

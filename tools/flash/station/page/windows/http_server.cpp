// The page's server on Windows: the system's HTTP Server API (http.sys), which accepts the
// connections, reads and bounds each request itself, and keeps idle connections. Threads of
// ours, one for each client the page takes, wait for requests; each answer is one whole
// response. The event feed is
// answered a piece at a time, each piece a response of its own that the browser asks for
// again at once, naming the last piece it had (Last-Event-ID).
#include "tools/flash/station/page/http_server.h"

#include "platform/win32/utf16.h"

// winsock2 before windows.h, and http.h after both.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <http.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr ULONG kRequestBytes = 16 * 1024;
// How soon the browser asks for the feed's next piece.
const char kAskAgainAtOnce[] = "retry: 50\n\n";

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

bool FromLoopback(const HTTP_REQUEST &request) {
    const SOCKADDR *remote = request.Address.pRemoteAddress;
    if (!remote)
        return false;
    if (remote->sa_family == AF_INET)
        return reinterpret_cast<const SOCKADDR_IN *>(remote)->sin_addr.S_un.S_un_b.s_b1 == 127;
    if (remote->sa_family == AF_INET6) {
        const IN6_ADDR &address = reinterpret_cast<const SOCKADDR_IN6 *>(remote)->sin6_addr;
        static const IN6_ADDR kLoopback = IN6ADDR_LOOPBACK_INIT;
        return memcmp(&address, &kLoopback, sizeof address) == 0;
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
            (error = HttpCreateUrlGroup(session_, &group_, 0)) != NO_ERROR ||
            (error = HttpCreateRequestQueue(version, nullptr, nullptr, 0, &queue_)) != NO_ERROR)
            return Failure(error);
        HTTP_BINDING_INFO binding{};
        binding.Flags.Present = 1;
        binding.RequestQueueHandle = queue_;
        if ((error = HttpSetUrlGroupProperty(group_, HttpServerBindingProperty, &binding,
                                             sizeof binding)) != NO_ERROR)
            return Failure(error);
        const std::vector<std::wstring> urls = Urls();
        if ((error = HttpAddUrlToUrlGroup(group_, urls[0].c_str(), 0, 0)) != NO_ERROR)
            return Failure(error);
        // Its other name is a convenience: a system that takes one URL a group (Wine) serves
        // the address alone.
        for (size_t i = 1; i < urls.size(); ++i)
            HttpAddUrlToUrlGroup(group_, urls[i].c_str(), 0, 0);
        stopping_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // A thread for each client the page takes, and one or two to say 503 past them: a
        // waiting feed holds its thread.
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
        if (group_)
            HttpCloseUrlGroup(group_);
        if (session_)
            HttpCloseServerSession(session_);
        if (initialized_)
            HttpTerminate(HTTP_INITIALIZE_SERVER, nullptr);
        if (stopping_)
            CloseHandle(stopping_);
        queue_ = nullptr, group_ = 0, session_ = 0, initialized_ = false, stopping_ = nullptr;
    }

private:
    // 127.0.0.1 is served under both of its names; 0.0.0.0 (or ::) as every name (+).
    std::vector<std::wstring> Urls() const {
        const std::wstring port = std::to_wstring(address_.port);
        if (address_.Any())
            return {L"http://+:" + port + L"/"};
        std::vector<std::wstring> urls = {L"http://" + Utf16(address_.Authority()) + L"/"};
        if (address_.Loopback())
            urls.push_back(L"http://localhost:" + port + L"/");
        return urls;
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
                Send(request->RequestId, HttpRoutes::Refusal(431), false);
                continue;
            }
            if (error != NO_ERROR)
                break;
            Answer(*request);
        }
        CloseHandle(overlapped.hEvent);
    }

    void Answer(const HTTP_REQUEST &request) {
        if (address_.Loopback() && !FromLoopback(request)) {
            Send(request.RequestId, HttpRoutes::Refusal(403), false);
            return;
        }
        if (active_.fetch_add(1) >= limits_.max_clients) {
            HttpResponse busy = HttpRoutes::Refusal(503);
            busy.headers.emplace_back("Connection", "close");
            Send(request.RequestId, busy, false);
            --active_;
            return;
        }
        const HttpRequest ours = FromSystem(request);
        HttpResponse response = routes_.Serve(ours);
        if (response.stream) {
            // One piece, and the browser asks again at once for the next.
            std::string piece;
            if (!response.stream->Next(&piece))
                piece = ":\n\n";
            response.body = piece + kAskAgainAtOnce;
            response.stream.reset();
        }
        Send(request.RequestId, response, ours.method == "HEAD");
        --active_;
    }

    void Send(HTTP_REQUEST_ID id, const HttpResponse &from, bool head) {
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
        HTTP_DATA_CHUNK chunk{};
        chunk.DataChunkType = HttpDataChunkFromMemory;
        chunk.FromMemory.pBuffer = const_cast<char *>(from.body.data());
        chunk.FromMemory.BufferLength = static_cast<ULONG>(from.body.size());
        const std::string length = std::to_string(from.body.size());
        if (head)
            known(HttpHeaderContentLength, length);
        else if (!from.body.empty()) {
            response.EntityChunkCount = 1;
            response.pEntityChunks = &chunk;
        }
        ULONG sent = 0;
        HttpSendHttpResponse(queue_, id, 0, &response, nullptr, &sent, nullptr, 0, nullptr,
                             nullptr);
    }

    HttpRoutes &routes_;
    const HttpLimits limits_;
    HttpAddress address_;
    bool initialized_ = false;
    HTTP_SERVER_SESSION_ID session_ = 0;
    HTTP_URL_GROUP_ID group_ = 0;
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

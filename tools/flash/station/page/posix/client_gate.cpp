#include "tools/flash/station/page/posix/client_gate.h"

#include "tools/flash/station/page/http_server.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How often the gate looks at the deadlines, and how soon it sees that it is to close.
constexpr std::chrono::milliseconds kTick{100};
// The server starts a connection handed to it within its next turn, far sooner than this.
constexpr std::chrono::seconds kHandedFor{1};

std::string Busy() {
    const HttpResponse busy = HttpRoutes::Refusal(503);
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + busy.content_type +
           "\r\nContent-Length: " + std::to_string(busy.body.size()) +
           "\r\nConnection: close\r\n\r\n" + busy.body;
}

// A connection past the limit: the answer fits any socket's buffer, so it is sent without
// waiting, and the connection closed with it.
void Refuse(int socket) {
    static const std::string busy = Busy();
    send(socket, busy.data(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    shutdown(socket, SHUT_WR);
    ::close(socket);
}

// The address as the system takes it; false when it is none.
bool SocketAddress(const HttpAddress &address, sockaddr_storage *storage, socklen_t *length) {
    *storage = {};
    if (address.host.find(':') != std::string::npos) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(address.port);
        *length = sizeof *v6;
        return inet_pton(AF_INET6, address.host.c_str(), &v6->sin6_addr) == 1;
    }
    auto *v4 = reinterpret_cast<sockaddr_in *>(storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(address.port);
    *length = sizeof *v4;
    return inet_pton(AF_INET, address.host.c_str(), &v4->sin_addr) == 1;
}

} // namespace

ClientGate::ClientGate(size_t max_clients, std::chrono::milliseconds request_deadline)
    : max_clients_(max_clients), request_deadline_(request_deadline) {}

ClientGate::~ClientGate() {
    Close();
}

std::string ClientGate::Listen(const HttpAddress &address) {
    const std::string refused = "无法在 " + address.Authority() + " 提供网页：";
    sockaddr_storage storage;
    socklen_t length = 0;
    if (!SocketAddress(address, &storage, &length))
        return refused + "地址不可用";
    listener_ = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Taken again at once after a restart (connections of the last run still closing); never
    // shared with another program (no SO_REUSEPORT): a second station is refused.
    const int yes = 1;
    if (listener_ >= 0)
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&storage), length) != 0 ||
        listen(listener_, SOMAXCONN) != 0) {
        const std::string reason = std::strerror(errno);
        Close();
        return refused + reason;
    }
    return "";
}

void ClientGate::Open(MHD_Daemon *daemon, std::function<void(int socket)> hung_up) {
    hung_up_ = std::move(hung_up);
    thread_ = std::thread([this, daemon] { Run(daemon); });
}

void ClientGate::Close() {
    closing_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}

void ClientGate::Run(MHD_Daemon *daemon) {
    while (!closing_) {
        pollfd ready{listener_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(kTick.count())) > 0) {
            for (;;) {
                sockaddr_storage peer;
                socklen_t length = sizeof peer;
                const int socket = accept4(listener_, reinterpret_cast<sockaddr *>(&peer), &length,
                                           SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (socket >= 0) {
                    Take(daemon, socket, reinterpret_cast<sockaddr *>(&peer), length);
                    continue;
                }
                // Out of descriptors (the station's own use, not the page's): the waiting
                // connection is taken once there are some again.
                if (errno == EMFILE || errno == ENFILE)
                    std::this_thread::sleep_for(kTick);
                break;
            }
        }
        for (const int socket : Sweep())
            hung_up_(socket);
    }
}

void ClientGate::Take(MHD_Daemon *daemon, int socket, const sockaddr *peer, unsigned length) {
    bool room;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A connection handed over is the server's own once it says it started; one it never
        // took (its memory short) is counted no longer.
        const Clock::time_point now = Clock::now();
        while (!handed_.empty() && handed_.front() + kHandedFor < now)
            handed_.pop_front();
        room = clients_.size() + handed_.size() < max_clients_;
        if (room)
            handed_.push_back(now);
    }
    if (!room) {
        Refuse(socket);
        return;
    }
    if (MHD_add_connection(daemon, socket, peer, length) != MHD_YES) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!handed_.empty())
            handed_.pop_back();
    }
}

std::vector<int> ClientGate::Sweep() {
    const Clock::time_point now = Clock::now();
    std::vector<pollfd> answering;
    std::lock_guard<std::mutex> lock(mutex_);
    // Under the lock the server has not yet been told of their end, so each socket is still
    // the connection's; shut, the server sees its end and closes it as any other.
    for (const auto &[socket, deadline] : clients_) {
        if (deadline == Clock::time_point::max())
            answering.push_back({socket, POLLRDHUP, 0});
        else if (deadline < now)
            shutdown(socket, SHUT_RDWR);
    }
    std::vector<int> gone;
    if (!answering.empty() && poll(answering.data(), answering.size(), 0) > 0)
        for (const pollfd &client : answering)
            if (client.revents & (POLLRDHUP | POLLHUP | POLLERR))
                gone.push_back(client.fd);
    return gone;
}

void ClientGate::Started(int socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handed_.empty())
        handed_.pop_front();
    clients_[socket] = Clock::now() + request_deadline_;
}

void ClientGate::Closed(int socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.erase(socket);
}

void ClientGate::Reading(int socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto client = clients_.find(socket); client != clients_.end())
        client->second = Clock::now() + request_deadline_;
}

void ClientGate::Answering(int socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto client = clients_.find(socket); client != clients_.end())
        client->second = Clock::time_point::max();
}

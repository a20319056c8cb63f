// The page's door on Linux: the listening socket and a thread of its own that takes each
// connection as it comes. Up to the limit they go to the server (libmicrohttpd, which is never
// handed one past its own limit: Debian's 0.9.75 then keeps a lock for good, and neither the
// page nor the station's stop goes on); the ones past it are answered 503 and closed at once, so
// that a crowd never waits in the queue nor holds a descriptor the station needs for its ports. A
// request must arrive whole within its deadline: a connection still reading one past it is shut,
// however slowly its bytes come. A client that hangs up while its answer waits is reported, for the
// server does not watch a connection at rest.
#pragma once

#include "tools/flash/station/page/http_address.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct MHD_Daemon;
struct sockaddr;

class ClientGate {
public:
    ClientGate(size_t max_clients, std::chrono::milliseconds request_deadline);
    ~ClientGate();
    ClientGate(const ClientGate &) = delete;
    ClientGate &operator=(const ClientGate &) = delete;

    // Binds and listens; "" or the reason, as the station says it.
    std::string Listen(const HttpAddress &address);
    // Hands the connections to `daemon` from now on, until Close(); `hung_up` is told of each
    // client that hangs up while its answer is under way (on the gate's thread).
    void Open(MHD_Daemon *daemon, std::function<void(int socket)> hung_up);
    // Takes no more connections; the listening socket is closed.
    void Close();

    // The server's thread, for each connection it took (by its socket), until it closes it.
    void Started(int socket);
    void Closed(int socket);
    // It waits for a request, which must arrive whole before the deadline.
    void Reading(int socket);
    // The request is whole: its answer is under way.
    void Answering(int socket);

private:
    using Clock = std::chrono::steady_clock;

    void Run(MHD_Daemon *daemon);
    void Take(MHD_Daemon *daemon, int socket, const sockaddr *peer, unsigned length);
    // Shuts the connections past their deadline; returns those whose client hung up.
    std::vector<int> Sweep();

    const size_t max_clients_;
    const std::chrono::milliseconds request_deadline_;
    int listener_ = -1;
    std::atomic<bool> closing_{false};
    std::function<void(int socket)> hung_up_;
    std::thread thread_;
    std::mutex mutex_;
    // The connections the server holds, by socket, each with the deadline of the request it
    // reads (none while it answers); and those handed to it that it has not started yet.
    std::map<int, Clock::time_point> clients_;
    std::deque<Clock::time_point> handed_;
};

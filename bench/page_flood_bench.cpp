#include "bench/page_bench.h"
#include "bench/station_run.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace station_bench;
using Clock = std::chrono::steady_clock;

std::vector<std::string> PageOn(int port) {
    return {"--http", "127.0.0.1:" + std::to_string(port)};
}

// Sends `bytes` again and again to a connection of its own until the page closes it or
// `until`; whether the page closed it.
bool SendUntilClosed(int port, const std::string &head, const std::string &bytes,
                     Clock::time_point until, double *sent_mb) {
    const int fd = Connect(port);
    if (fd < 0)
        return false;
    bool closed = send(fd, head.data(), head.size(), MSG_NOSIGNAL) <= 0;
    while (!closed && Clock::now() < until) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        closed = n <= 0;
        if (n > 0)
            *sent_mb += static_cast<double>(n) / (1 << 20);
    }
    ::close(fd);
    return closed;
}

struct Endless {
    long before_kb = 0, peak_kb = 0, after_kb = 0;
    long connections = 0;
    double sent_mb = 0;
};

// A line that never ends, one client for 5 s, started over whenever the page closes it.
Endless EndlessLine(const std::string &program) {
    const int port = FreePort();
    StationRun station(program, 4 * 1024, PageOn(port));
    const std::string head = "GET /", filler(64 * 1024, 'a');
    Endless figures;
    double ignored = 0;
    // What a first client costs once (the server's code read in, its buffers made) is paid.
    SendUntilClosed(port, head, filler, Clock::now() + 1s, &ignored);
    figures.before_kb = station.RssKb();
    station.ResetPeakRss();
    for (const auto until = Clock::now() + 5s; Clock::now() < until; ++figures.connections)
        SendUntilClosed(port, head, filler, until, &figures.sent_mb);
    figures.peak_kb = station.PeakRssKb();
    std::this_thread::sleep_for(1s);
    figures.after_kb = station.RssKb();
    return figures;
}

struct Crowd {
    size_t opened = 0, closed_at_once = 0;
    double open_s = 0;
    size_t descriptors_before = 0, descriptors_most = 0;
    long before_kb = 0, peak_kb = 0;
};

// Whether the page has closed the connection: its end (or a reset) waits after any answer.
bool Closed(int fd) {
    char buffer[512];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0)
            return false;
        if (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
            return true;
    }
}

// 10,000 idle connections (as many as this process may open), one after another.
Crowd IdleCrowd(const std::string &program) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    const size_t wanted = std::min<size_t>(10000, limit.rlim_cur - 256);
    const int port = FreePort();
    StationRun station(program, 4 * 1024, PageOn(port));
    Crowd figures;
    figures.descriptors_before = figures.descriptors_most = station.Descriptors();
    figures.before_kb = station.RssKb();
    station.ResetPeakRss();
    std::vector<int> fds;
    const auto since = Clock::now();
    while (fds.size() < wanted && Clock::now() - since < 60s) {
        const int fd = Connect(port);
        if (fd < 0)
            break;
        fds.push_back(fd);
        if (fds.size() % 500 == 0)
            figures.descriptors_most = std::max(figures.descriptors_most, station.Descriptors());
    }
    figures.open_s = std::chrono::duration<double>(Clock::now() - since).count();
    figures.opened = fds.size();
    // A moment for the last of them to be closed, far less than the 2 s an idle one is kept.
    std::this_thread::sleep_for(500ms);
    for (const int fd : fds)
        figures.closed_at_once += Closed(fd);
    figures.peak_kb = station.PeakRssKb();
    for (const int fd : fds)
        ::close(fd);
    return figures;
}

// From SIGTERM to the station's end, with a client dribbling a request a byte a second.
double StopWithADribbler(const std::string &program) {
    const int port = FreePort();
    StationRun station(program, 4 * 1024, PageOn(port));
    std::atomic<bool> stop{false};
    std::thread dribbler([&] {
        const std::string request = "GET / HTTP/1.1\r\nHost: bench\r\nX-Slow: yes\r\n";
        while (!stop) {
            const int fd = Connect(port);
            for (size_t i = 0; !stop && fd >= 0; ++i) {
                if (send(fd, &request[i % request.size()], 1, MSG_NOSIGNAL) <= 0)
                    break;
                for (int tick = 0; tick < 20 && !stop; ++tick)
                    std::this_thread::sleep_for(50ms);
            }
            if (fd >= 0)
                ::close(fd);
        }
    });
    std::this_thread::sleep_for(2500ms); // the dribbler at its request, cut and back
    const auto signalled = Clock::now();
    station.Stop(SIGTERM);
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    stop = true;
    dribbler.join();
    return seconds;
}

} // namespace

void RunPageFloodBench(const std::string &program) {
    std::printf("\npage floods, %d slots\n", kSlots);
    const Endless line = EndlessLine(program);
    std::printf("a line that never ends, 5 s: %ld connections, %.0f MB taken by their sockets; "
                "station RSS KB "
                "before %ld, highest %ld (+%ld), after %ld (+%ld) (goal: a few tens of KB)\n",
                line.connections, line.sent_mb, line.before_kb, line.peak_kb,
                line.peak_kb - line.before_kb, line.after_kb, line.after_kb - line.before_kb);
    std::fflush(stdout);

    const Crowd crowd = IdleCrowd(program);
    std::printf("%zu idle connections opened in %.1f s: %zu closed at once; station descriptors "
                "%zu before, at most %zu; RSS KB before %ld, highest %ld (+%ld)\n",
                crowd.opened, crowd.open_s, crowd.closed_at_once, crowd.descriptors_before,
                crowd.descriptors_most, crowd.before_kb, crowd.peak_kb,
                crowd.peak_kb - crowd.before_kb);
    std::fflush(stdout);

    const double stop_s = StopWithADribbler(program);
    std::printf("stop with a client dribbling a byte a second: %.2f s (goal <= 2 s) %s\n", stop_s,
                stop_s <= 2 ? "met" : "missed");
}

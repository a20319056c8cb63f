// Floods of the station's page, against the real qz-flash station: a request that never ends,
// a crowd of idle connections, slow clients at a stop, and a page flooded under a small
// descriptor limit while a board is plugged in. What each costs the station is read from /proc.
#include "tests/flash/station/page/page_fixture.h"
#include "tests/flash/station/page/raw_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace flash_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The page takes this many clients at once, and a few descriptors of its own beside them.
constexpr size_t kClients = 64;
constexpr size_t kOwnDescriptors = 8;
// What one client may cost the station's memory at most, in KB.
constexpr long kClientKb = 96;
// Memory is measured in the plain build only: a sanitizer's own bookkeeping (shadow memory,
// freed blocks held back) grows the process far past what the page holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif

// The station grew by `kb` KB `when`: no more than `bound`, where that is measured.
void ExpectGrowth(long kb, long bound, const std::string &when) {
    if (kMemoryMeasured) {
        EXPECT_LE(kb, bound) << "KB more " << when;
    }
}

class PageFlood : public PageFixture {
protected:
    // The station's memory once the page has served a request and refused one of `kind`: what
    // any first client costs (the server's code read in, its buffers made) is paid.
    void WarmUp(const std::string &kind) {
        ASSERT_EQ(Get("/").status, 200);
        RawClient first(port_);
        first.Send(kind);
        first.Receive(3s);
    }
};

// Connections kept open to the page by a thread of their own, up to `count`, all asked for at
// once (none waits for the last to be taken), those the page closes opened again: a page
// flooded for as long as it lasts.
class IdleFlood {
public:
    IdleFlood(int port, size_t count) : thread_([this, port, count] { Flood(port, count); }) {}
    ~IdleFlood() {
        stop_ = true;
        thread_.join();
    }
    size_t connections() const { return connections_; }

private:
    void Flood(int port, size_t count) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<pollfd> open;
        while (!stop_) {
            while (open.size() < count) {
                const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
                open.push_back({fd, POLLIN, 0});
                ++connections_;
            }
            poll(open.data(), open.size(), 20);
            for (size_t i = open.size(); i-- > 0;) {
                char byte;
                if (open[i].revents && recv(open[i].fd, &byte, 1, MSG_DONTWAIT) <= 0 &&
                    errno != EAGAIN) {
                    ::close(open[i].fd);
                    open.erase(open.begin() + static_cast<long>(i));
                }
            }
        }
        for (const pollfd &each : open)
            ::close(each.fd);
    }

    std::atomic<bool> stop_{false};
    std::atomic<size_t> connections_{0};
    std::thread thread_;
};

// As many descriptors as this process may have, for a crowd of its own.
size_t RaiseOwnDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

struct Endless {
    const char *name;
    std::string head;   // sent once
    std::string filler; // then again and again, until the page closes or 64 MB went
};

void PrintTo(const Endless &row, std::ostream *out) {
    *out << row.name;
}

std::string Repeated(const std::string &text, size_t bytes) {
    std::string repeated;
    while (repeated.size() < bytes)
        repeated += text;
    return repeated;
}

const Endless kEndless[] = {
    {"ALineThatNeverEnds", "GET /", std::string(64 * 1024, 'a')},
    {"HeadersThatNeverEnd", "GET / HTTP/1.1\r\nHost: a\r\n",
     Repeated("X-Filler: 0123456789abcdef\r\n", 64 * 1024)},
};

class EndlessRequest : public PageFlood, public ::testing::WithParamInterface<Endless> {};

TEST_P(EndlessRequest, CostsTheStationAFewTensOfKb) {
    FlashProcess station = StartStation({Com(0)});
    WarmUp(GetParam().head + GetParam().filler);
    const long before = StatusKb(station.pid(), "VmRSS");
    ResetPeakMemory(station.pid());

    size_t sent = 0;
    {
        RawClient client(port_);
        ASSERT_TRUE(client.connected());
        bool taken = client.Send(GetParam().head);
        const auto until = Clock::now() + 10s;
        while (taken && sent < (64u << 20) && Clock::now() < until) {
            taken = client.Send(GetParam().filler);
            sent += GetParam().filler.size();
        }
        ExpectGrowth(StatusKb(station.pid(), "VmHWM") - before, kClientKb,
                     "at the peak, " + std::to_string(sent) + " bytes sent");
    }
    // The client gone, the station holds no more than before it came.
    ExpectGrowth(StatusKb(station.pid(), "VmRSS") - before, kClientKb, "after the client");
    EXPECT_EQ(Get("/api/state").status, 200);
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(10s).exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Floods, EndlessRequest, ::testing::ValuesIn(kEndless),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageFlood, TenThousandIdleConnectionsTakeNoMoreThanTheLimit) {
    const size_t wanted = std::min<size_t>(10000, RaiseOwnDescriptorLimit() - 256);
    FlashProcess station = StartStation({Com(0)});
    WarmUp("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    const size_t descriptors = OpenDescriptors(station.pid());
    const long before = StatusKb(station.pid(), "VmRSS");
    ResetPeakMemory(station.pid());

    // Each is taken at once, or the crowd waits in the listener's queue: a minute is plenty.
    std::vector<std::unique_ptr<RawClient>> clients;
    size_t most = descriptors;
    const auto connecting = Clock::now() + 60s;
    while (clients.size() < wanted && Clock::now() < connecting) {
        clients.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(clients.back()->connected()) << "connection " << clients.size();
        if (clients.size() % 200 == 0)
            most = std::max(most, OpenDescriptors(station.pid()));
    }
    ASSERT_EQ(clients.size(), wanted) << "connections taken within a minute";
    EXPECT_LE(most, descriptors + kClients + kOwnDescriptors) << "the station's descriptors";

    // Those past the limit are closed as they come: none waits for a place.
    std::vector<bool> closed(clients.size());
    size_t open = clients.size();
    const auto until = Clock::now() + 1s;
    do {
        for (size_t i = 0; i < clients.size(); ++i)
            if (!closed[i] && clients[i]->ClosedByServer())
                closed[i] = true, --open;
        std::this_thread::sleep_for(50ms);
    } while (open > kClients && Clock::now() < until);
    EXPECT_LE(open, kClients) << "of " << clients.size() << " still open";
    ExpectGrowth(StatusKb(station.pid(), "VmHWM") - before, long(kClients) * kClientKb,
                 "at the peak");

    clients.clear();
    EXPECT_EQ(Get("/api/state").status, 200);
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(10s).exit_code, 0);
}

TEST_F(PageFlood, AStopEndsWithinTwoSecondsWhateverTheClientsDo) {
    FlashProcess station = StartStation({Com(0)});
    std::atomic<bool> stop{false};
    std::atomic<int> dribbled{0};
    // A request a byte a second, started over whenever the page cuts it.
    std::thread dribbler([&] {
        const std::string request = "GET / HTTP/1.1\r\nHost: a\r\nX-Slow: yes\r\n";
        while (!stop) {
            RawClient client(port_);
            for (size_t i = 0; !stop && client.Send(request.substr(i % request.size(), 1)); ++i) {
                ++dribbled;
                for (int tick = 0; tick < 20 && !stop; ++tick)
                    std::this_thread::sleep_for(50ms);
            }
        }
    });
    // A line that never ends, started over likewise.
    std::thread flooder([&] {
        const std::string filler(16 * 1024, 'a');
        while (!stop) {
            RawClient client(port_);
            client.Send("GET /");
            while (!stop && client.Send(filler))
                std::this_thread::sleep_for(10ms);
        }
    });
    // A follower that never reads, and a client that never asks.
    RawClient stuck(port_, 1024);
    stuck.Send("GET /events HTTP/1.1\r\nHost: a\r\n\r\n");
    RawClient idle(port_);
    const auto until = Clock::now() + 10s;
    while (dribbled < 2 && Clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(dribbled, 2);

    const auto signalled = Clock::now();
    station.Signal(SIGTERM);
    const FlashRun run = station.Finish(60s);
    const double took = std::chrono::duration<double>(Clock::now() - signalled).count();
    stop = true;
    dribbler.join();
    flooder.join();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Two seconds promised; the margin is for a machine busy with other builds.
    EXPECT_LT(took, 3.0) << "seconds from SIGTERM to the station's end";
}

TEST_F(PageFlood, AFloodedPageLeavesTheStationItsPorts) {
    RaiseOwnDescriptorLimit();
    descriptor_limit_ = 256;
    FlashProcess station = StartStation({Com(0)});
    const size_t descriptors = OpenDescriptors(station.pid());
    // More connections than the station may have descriptors.
    IdleFlood flood(port_, 1000);
    const auto until = Clock::now() + 10s;
    while (flood.connections() < 1000 && Clock::now() < until)
        std::this_thread::sleep_for(20ms);
    // The device comes once the page holds all it will: its descriptors no longer grow.
    size_t most = descriptors;
    for (int steady = 0; steady < 5 && Clock::now() < until; ++steady) {
        std::this_thread::sleep_for(100ms);
        if (const size_t now = OpenDescriptors(station.pid()); now > most)
            most = now, steady = 0;
    }

    devsim::SimulatedDevice &device = Plug(0);
    std::vector<json> records;
    for (const auto limit = Clock::now() + 30s; records.empty() && Clock::now() < limit;) {
        most = std::max(most, OpenDescriptors(station.pid()));
        records = WaitForRecords(1, 100ms);
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "upgraded") << records[0];
    EXPECT_EQ(device.Image(), Expected(file_, 1024));
    EXPECT_LE(most, descriptors + kClients + kOwnDescriptors) << "the station's descriptors";
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(10s).exit_code, 0);
}

} // namespace
} // namespace flash_test

// The page's figures:
//   plug to first block   32 slots plugged together, without the page and with it and 8
//                         followers (goal: p99 <= 1 s, as without)
//   event to page         32 slots writing a 128 KB image: from each block's acknowledgement
//                         leaving its device to the first piece of the feed that shows it
//                         (goal: p99 <= 250 ms)
//   CPU                   32 empty slots for 10 s, without the page and with it and 8
//                         followers: the difference (goal <= 1 % of a core)
//   clients churning      8 slots writing a 128 KB image, with the page, without and with 100
//                         clients connecting and dropping: the slowest attempt's ratio (goal
//                         <= 1.05) and the station's memory
#include "bench/page_bench.h"
#include "bench/station_run.h"

#include "protocol/frames.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace station_bench;
using nlohmann::json;

constexpr int kFollowers = 8;

// When the feed first showed each slot with at least so many blocks acknowledged.
struct Shown {
    std::map<int, std::map<int, int64_t>> first_us; // slot -> done -> first time shown
};

// A follower of the feed on a thread of its own, as a browser's EventSource.
class Follower {
public:
    Follower(int port, bool record) : record_(record) {
        thread_ = std::thread([this, port] { Follow(port); });
    }
    ~Follower() {
        stop_ = true;
        thread_.join();
    }
    Shown Seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }

private:
    void Follow(int port) {
        int fd = -1;
        for (int tries = 0; tries < 100 && (fd = Connect(port)) < 0; ++tries)
            std::this_thread::sleep_for(50ms);
        const std::string ask = "GET /events HTTP/1.1\r\nHost: bench\r\n\r\n";
        send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
        std::string pending;
        while (!stop_) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[16384];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            if (!record_)
                continue;
            const int64_t now = NowUs();
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t at; (at = pending.find("data: {\"attempts\"")) != std::string::npos;) {
                const size_t end = pending.find('\n', at);
                if (end == std::string::npos)
                    break;
                Note(json::parse(pending.substr(at + 6, end - at - 6), nullptr, false), now);
                pending.erase(0, end + 1);
            }
        }
        ::close(fd);
    }

    void Note(const json &tile, int64_t now) {
        if (!tile.is_object() || !tile.contains("done"))
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        auto &first = shown_.first_us[tile["index"].get<int>()];
        const int done = tile["done"];
        if (!first.count(done))
            first[done] = now;
    }

    const bool record_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Shown shown_;
    std::thread thread_;
};

std::vector<std::string> PageOn(int port) {
    return {"--http", "127.0.0.1:" + std::to_string(port)};
}

// `count` followers that only read, settled on the feed.
std::vector<std::unique_ptr<Follower>> Followers(int port, int count) {
    std::vector<std::unique_ptr<Follower>> followers;
    for (int i = 0; i < count; ++i)
        followers.push_back(std::make_unique<Follower>(port, false));
    std::this_thread::sleep_for(300ms);
    return followers;
}

// A device at every slot, plugged together, each upgraded (or given up on after `limit`).
std::vector<devsim::SimulatedDevice *> PlugAll(StationRun &station, std::vector<int64_t> *plugged,
                                               std::chrono::seconds limit) {
    std::vector<devsim::SimulatedDevice *> devices;
    plugged->resize(kSlots);
    for (int i = 0; i < kSlots; ++i)
        devices.push_back(&station.Plug(i, &(*plugged)[i]));
    for (devsim::SimulatedDevice *device : devices)
        device->WaitForCommand(CMD_RUN, limit);
    return devices;
}

// Plug to first block of 32 devices plugged together, in ms.
std::vector<double> PlugToFirstBlock(const std::string &program, bool page) {
    const int port = FreePort();
    StationRun station(program, 4 * 1024, page ? PageOn(port) : std::vector<std::string>{});
    const auto followers = Followers(port, page ? kFollowers : 0);
    std::vector<int64_t> plugged;
    const std::vector<devsim::SimulatedDevice *> devices = PlugAll(station, &plugged, 30s);
    std::vector<double> latencies_ms;
    for (int i = 0; i < kSlots; ++i)
        if (const int64_t first = FirstCommandUs(*devices[i], CMD_DATA_BLOCK); first >= 0)
            latencies_ms.push_back((first - plugged[i]) / 1e3);
    return latencies_ms;
}

std::vector<double> EventToPage(const std::string &program) {
    const int port = FreePort();
    StationRun station(program, 128 * 1024 - 1, PageOn(port));
    Follower recorder(port, true);
    const auto others = Followers(port, kFollowers - 1);
    std::vector<int64_t> plugged;
    const std::vector<devsim::SimulatedDevice *> devices = PlugAll(station, &plugged, 120s);
    std::this_thread::sleep_for(500ms);
    const Shown shown = recorder.Seen();
    std::vector<double> latencies_ms;
    for (int i = 0; i < kSlots; ++i) {
        const auto found = shown.first_us.find(i);
        if (found == shown.first_us.end())
            continue;
        // The n-th block's acknowledgement leaving the device (its first reply after the
        // block arrived: the block's own time on the wire is not the page's), against the
        // first piece showing n or more blocks acknowledged.
        std::vector<int64_t> replies;
        for (const devsim::LogRecord &record : devices[i]->Log())
            if (record.direction == devsim::Direction::Sent && record.note == "reply")
                replies.push_back(record.time_us);
        int n = 0;
        for (const devsim::ReceivedCommand &command : devices[i]->Commands()) {
            if (command.code != CMD_DATA_BLOCK)
                continue;
            ++n;
            const auto ack = std::lower_bound(replies.begin(), replies.end(), command.time_us);
            int64_t first = -1;
            for (const auto &[done, at] : found->second)
                if (done >= n && (first < 0 || at < first))
                    first = at;
            if (first >= 0 && ack != replies.end())
                latencies_ms.push_back((first - *ack) / 1e3);
        }
    }
    return latencies_ms;
}

// The station's CPU over 10 s with 32 empty slots, in % of a core.
double IdleCpu(const std::string &program, bool page) {
    const int port = FreePort();
    StationRun station(program, 4 * 1024, page ? PageOn(port) : std::vector<std::string>{});
    const auto followers = Followers(port, page ? kFollowers : 0);
    std::this_thread::sleep_for(1s);
    const double before = station.CpuMs();
    const auto since = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    const double used = station.CpuMs() - before;
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    return 100 * used / wall;
}

struct Churned {
    double slowest_s = 0;
    // Before the clients, once they have come and gone for a while (every thread of the
    // server has served), the highest since, and after them.
    long rss_before_kb = 0, rss_warm_kb = 0, rss_peak_kb = 0, rss_after_kb = 0;
    long connections = 0;
};

// 8 devices plugged together, with the page; `clients` connecting and dropping meanwhile.
Churned EightWithChurn(const std::string &program, int clients) {
    const int port = FreePort();
    StationRun station(program, 128 * 1024 - 1, PageOn(port));
    Churned figures;
    figures.rss_before_kb = station.RssKb();
    std::atomic<bool> stop{false};
    std::atomic<long> connections{0};
    std::vector<std::thread> churn;
    for (int c = 0; c < clients; ++c)
        churn.emplace_back([&, c] {
            static const char *const kAsks[] = {"GET / HTTP/1.1\r\nHost: b\r\n\r\n",
                                                "GET /events HTTP/1.1\r\nHost: b\r\n\r\n",
                                                "GET /metrics HTTP/1.1\r\nHost: b\r\n\r\n", ""};
            for (int round = c; !stop; ++round) {
                const int fd = Connect(port);
                if (fd >= 0) {
                    const std::string ask = kAsks[round % 4];
                    send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
                    char buffer[2048];
                    pollfd ready{fd, POLLIN, 0};
                    if (!ask.empty() && poll(&ready, 1, 200) > 0)
                        recv(fd, buffer, sizeof buffer, 0);
                    ::close(fd);
                    ++connections;
                }
                std::this_thread::sleep_for(200ms);
            }
        });
    std::vector<devsim::SimulatedDevice *> devices;
    std::vector<int64_t> plugged(8);
    for (int i = 0; i < 8; ++i)
        devices.push_back(&station.Plug(i, &plugged[i]));
    std::this_thread::sleep_for(3s);
    figures.rss_warm_kb = station.RssKb();
    for (int i = 0; i < 8; ++i) {
        while (!devices[i]->WaitForCommand(CMD_RUN, 1s))
            figures.rss_peak_kb = std::max(figures.rss_peak_kb, station.RssKb());
        const int64_t run = LastCommandUs(*devices[i], CMD_RUN);
        figures.slowest_s = std::max(figures.slowest_s, run < 0 ? 1e9 : (run - plugged[i]) / 1e6);
    }
    stop = true;
    for (std::thread &thread : churn)
        thread.join();
    figures.rss_peak_kb = std::max(figures.rss_peak_kb, station.RssKb());
    std::this_thread::sleep_for(2s);
    figures.rss_after_kb = station.RssKb();
    figures.connections = connections;
    return figures;
}

void PrintLatencies(const char *name, const std::vector<double> &ms, double goal) {
    const double p99 = Percentile(ms, 99);
    std::printf("%-22s %-7.0f %-7.0f %-7.0f %-6zu %s\n", name, Percentile(ms, 50), p99,
                Percentile(ms, 100), ms.size(), p99 >= 0 && p99 <= goal ? "met" : "missed");
}

} // namespace

int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void RunPageBench(const std::string &program) {
    std::printf("\npage: %d slots, devices paced at %u; followers are threads of ours reading "
                "/events\n",
                kSlots, kBaud);
    std::printf("plug to first block, ms (goal: p99 <= 1000, as without the page)\n");
    std::printf("station                p50     p99     max     n      goal\n");
    PrintLatencies("without the page", PlugToFirstBlock(program, false), 1000);
    PrintLatencies("page, 8 followers", PlugToFirstBlock(program, true), 1000);
    std::fflush(stdout);

    std::printf("\nevent to page, 32 slots writing, ms (goal: p99 <= 250)\n");
    std::printf("                       p50     p99     max     n      goal\n");
    PrintLatencies("block to feed", EventToPage(program), 250);
    std::fflush(stdout);

    const double without = IdleCpu(program, false);
    const double with = IdleCpu(program, true);
    std::printf("\nCPU, 32 empty slots, 10 s: without the page %.2f %%, with it and 8 followers "
                "%.2f %%: added %.2f %% of a core (goal <= 1 %%) %s\n",
                without, with, with - without, with - without <= 1.0 ? "met" : "missed");
    std::fflush(stdout);

    const Churned quiet = EightWithChurn(program, 0);
    const Churned busy = EightWithChurn(program, 100);
    const double ratio = busy.slowest_s / quiet.slowest_s;
    std::printf(
        "\n8 slots writing 128 KB, slowest attempt plug to CMD_RUN (goal: ratio <= 1.05)\n");
    std::printf("no clients s  100 clients s  ratio   connections  goal\n");
    std::printf("%-13.2f %-14.2f %-7.3f %-12ld %s\n", quiet.slowest_s, busy.slowest_s, ratio,
                busy.connections, ratio <= 1.05 ? "met" : "missed");
    std::printf("station RSS KB: before the clients %ld, after 3 s of them %ld, highest since %ld, "
                "after them %ld\n",
                busy.rss_before_kb, busy.rss_warm_kb, busy.rss_peak_kb, busy.rss_after_kb);
    std::fflush(stdout);

    RunPageFloodBench(program);
}

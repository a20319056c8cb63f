// The station's figures:
//   plug to first block   32 slots; devices plugged in all together, then one by one: the time
//                         from a device's link appearing to its first data block (p50, p99,
//                         max; goal p99 <= 1 s)
//   32 in one station     32 devices plugged together at 115200 against one alone, each
//                         from plug to CMD_RUN: the slowest of 32 over the one (goal <= 1.10)
//   idle                  32 empty slots for 10 s: the station's CPU (goal <= 1 % of a core)
#include "bench/station_bench.h"

#include "protocol/frames.h"
#include "tools/devsim/simulated_device.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kSlots = 32;
constexpr int kFirstCom = 401;
constexpr uint32_t kBaud = 115200;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// A station process over a fresh folder of port links, its image and its journal.
class StationRun {
public:
    StationRun(const std::string &program, size_t image_bytes) {
        std::string pattern = (fs::temp_directory_path() / "qz-station-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::exit(1);
        root_ = pattern;
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        image_.resize(image_bytes);
        uint32_t state = 0x5EED;
        for (uint8_t &b : image_)
            b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
        std::ofstream(root_ + "/image.bin", std::ios::binary)
            .write(reinterpret_cast<const char *>(image_.data()),
                   static_cast<std::streamsize>(image_.size()));
        std::vector<std::string> words = {program, "station", "--model", "QZ-Kite", "-b",
                                          std::to_string(kBaud), "--log", root_ + "/journal.jsonl"};
        for (int i = 0; i < kSlots; ++i) {
            words.push_back("-p");
            words.push_back("COM" + std::to_string(kFirstCom + i));
        }
        words.push_back(root_ + "/image.bin");
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char *> argv;
            for (std::string &word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        std::this_thread::sleep_for(500ms); // ready, every slot looked at once
    }
    ~StationRun() {
        Stop();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Plugs a device in at slot `index`; returns it with the time its link appeared.
    devsim::SimulatedDevice &Plug(int index, int64_t *plugged_us) {
        devsim::DeviceOptions options;
        options.announce_at_start = false;
        options.baud = kBaud;
        devices_.push_back(std::make_unique<devsim::SimulatedDevice>(options));
        devices_.back()->Start();
        *plugged_us = NowUs();
        devices_.back()->LinkAsCom(kFirstCom + index, root_ + "/qz-firmware-upgrade/ports");
        return *devices_.back();
    }
    // Ends the station; its CPU in milliseconds.
    double Stop() {
        if (pid_ <= 0)
            return cpu_ms_;
        kill(pid_, SIGINT);
        int status = 0;
        rusage usage{};
        wait4(pid_, &status, 0, &usage);
        pid_ = -1;
        const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        cpu_ms_ = ms(usage.ru_utime) + ms(usage.ru_stime);
        return cpu_ms_;
    }
    // The journal's lines for a slot.
    std::string Record(const std::string &slot) const {
        std::ifstream file(root_ + "/journal.jsonl");
        std::string lines;
        for (std::string line; std::getline(file, line);)
            if (line.find("\"slot\":\"" + slot + "\"") != std::string::npos)
                lines += line + "\n";
        return lines.empty() ? "no record" : lines;
    }
    bool Holds(const devsim::SimulatedDevice &device) const {
        std::vector<uint8_t> expected = image_;
        expected.resize((expected.size() + 1023) / 1024 * 1024, 0);
        return device.Image() == expected && device.GetCounters().run > 0;
    }

private:
    std::string root_;
    std::vector<uint8_t> image_;
    pid_t pid_ = -1;
    double cpu_ms_ = 0;
    std::vector<std::unique_ptr<devsim::SimulatedDevice>> devices_;
};

// The time of the device's first command of this code, -1 when none came.
int64_t FirstCommandUs(const devsim::SimulatedDevice &device, uint8_t code) {
    for (const devsim::ReceivedCommand &command : device.Commands())
        if (command.code == code)
            return command.time_us;
    return -1;
}

int64_t LastCommandUs(const devsim::SimulatedDevice &device, uint8_t code) {
    int64_t last = -1;
    for (const devsim::ReceivedCommand &command : device.Commands())
        if (command.code == code)
            last = command.time_us;
    return last;
}

double Percentile(std::vector<double> values, double percent) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(percent / 100 * (values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void PlugToFirstBlock(const std::string &program, bool together) {
    StationRun station(program, 4 * 1024);
    std::vector<devsim::SimulatedDevice *> devices;
    std::vector<int64_t> plugged(kSlots);
    for (int i = 0; i < kSlots; ++i) {
        devices.push_back(&station.Plug(i, &plugged[i]));
        if (!together)
            std::this_thread::sleep_for(137ms); // not in step with the station's looks
    }
    for (devsim::SimulatedDevice *device : devices)
        device->WaitForCommand(CMD_RUN, 30s);
    std::this_thread::sleep_for(100ms); // CMD_RUN is logged as it arrives, counted a moment later
    std::vector<double> latencies_ms;
    int upgraded = 0;
    for (int i = 0; i < kSlots; ++i) {
        const int64_t first = FirstCommandUs(*devices[i], CMD_DATA_BLOCK);
        if (first >= 0)
            latencies_ms.push_back((first - plugged[i]) / 1e3);
        upgraded += station.Holds(*devices[i]);
        if (!station.Holds(*devices[i]))
            std::printf("  COM%d not upgraded: %llu good frames, %llu blocks; %s\n",
                        kFirstCom + i,
                        static_cast<unsigned long long>(devices[i]->GetCounters().good_frames),
                        static_cast<unsigned long long>(devices[i]->GetCounters().data_blocks),
                        station.Record("COM" + std::to_string(kFirstCom + i)).c_str());
    }
    const double p99 = Percentile(latencies_ms, 99);
    std::printf("%-12s %-6.0f %-6.0f %-6.0f %d/%d      %s\n", together ? "together" : "one by one",
                Percentile(latencies_ms, 50), p99, Percentile(latencies_ms, 100), upgraded, kSlots,
                p99 >= 0 && p99 <= 1000 && upgraded == kSlots ? "met" : "missed");
}

// Plug to CMD_RUN for each of `count` devices plugged together; the slowest, in seconds.
double SlowestUpgrade(const std::string &program, int count, int *upgraded) {
    StationRun station(program, 128 * 1024 - 1);
    std::vector<devsim::SimulatedDevice *> devices;
    std::vector<int64_t> plugged(count);
    for (int i = 0; i < count; ++i)
        devices.push_back(&station.Plug(i, &plugged[i]));
    double slowest = 0;
    *upgraded = 0;
    for (int i = 0; i < count; ++i)
        devices[i]->WaitForCommand(CMD_RUN, 120s);
    // CMD_RUN is logged as it arrives, and counted a moment later.
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < count; ++i) {
        const int64_t run = LastCommandUs(*devices[i], CMD_RUN);
        slowest = std::max(slowest, run < 0 ? 1e9 : (run - plugged[i]) / 1e6);
        *upgraded += station.Holds(*devices[i]);
        if (!station.Holds(*devices[i]))
            std::printf("  COM%d not upgraded: %s\n", kFirstCom + i,
                        station.Record("COM" + std::to_string(kFirstCom + i)).c_str());
    }
    return slowest;
}

} // namespace

void RunStationBench(const std::string &program) {
    std::printf("\nstation: %d slots, devices paced at %u, 1024-byte blocks\n", kSlots, kBaud);
    std::printf("plug to first block, ms (goal: p99 <= 1000)\n");
    std::printf("plugged      p50    p99    max    upgraded   goal\n");
    PlugToFirstBlock(program, true);
    PlugToFirstBlock(program, false);
    std::fflush(stdout);

    int alone_ok = 0, many_ok = 0;
    const double alone = SlowestUpgrade(program, 1, &alone_ok);
    const double many = SlowestUpgrade(program, kSlots, &many_ok);
    std::printf("\n%d devices in one station vs 1 alone, 128 KB image, plug to CMD_RUN "
                "(goal: ratio <= 1.10)\n",
                kSlots);
    std::printf("1 alone s  %d slowest s  ratio   upgraded  goal\n", kSlots);
    std::printf("%-10.2f %-12.2f %-7.3f %d/%d     %s\n", alone, many, many / alone,
                many_ok + alone_ok, kSlots + 1,
                many / alone <= 1.10 && many_ok == kSlots && alone_ok == 1 ? "met" : "missed");
    std::fflush(stdout);

    StationRun idle(program, 4 * 1024);
    const auto since = Clock::now();
    std::this_thread::sleep_for(10s);
    const double cpu_ms = idle.Stop();
    const double wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - since).count() + 500;
    std::printf("\nidle: %d empty slots for %.0f s: CPU %.1f ms = %.2f %% of a core (goal <= 1 %%) "
                "%s\n",
                kSlots, wall_ms / 1e3, cpu_ms, 100 * cpu_ms / wall_ms,
                100 * cpu_ms / wall_ms <= 1.0 ? "met" : "missed");
}

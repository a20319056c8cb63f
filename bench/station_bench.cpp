// The station's figures:
//   plug to first block   32 slots; devices plugged in all together, then one by one: the time
//                         from a device's link appearing to its first data block (p50, p99,
//                         max; goal p99 <= 1 s)
//   32 in one station     32 devices plugged together at 115200 against one alone, each
//                         from plug to CMD_RUN: the slowest of 32 over the one (goal <= 1.10)
//   idle                  32 empty slots for 10 s: the station's CPU (goal <= 1 % of a core)
#include "bench/station_bench.h"
#include "bench/station_run.h"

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
using namespace station_bench;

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

// A `qz-flash station` process for the benchmarks: 32 slots over a fresh folder of port
// links, its image and its journal, with paced simulated devices plugged in while it runs.
#pragma once

#include "tools/devsim/simulated_device.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace station_bench {

constexpr int kSlots = 32;
constexpr int kFirstCom = 401;
constexpr uint32_t kBaud = 115200;

// The steady clock in microseconds, as the simulated devices stamp what they receive.
int64_t NowUs();

class StationRun {
public:
    // `extra`: more of the station's options (--http ...).
    StationRun(const std::string &program, size_t image_bytes,
               const std::vector<std::string> &extra = {});
    ~StationRun();

    // Plugs a device in at slot `index`; returns it with the time its link appeared.
    devsim::SimulatedDevice &Plug(int index, int64_t *plugged_us);
    // Ends the station by `signal` and waits for its end; its CPU in milliseconds.
    double Stop(int signal = SIGINT);
    // Its CPU so far, in milliseconds (while it runs).
    double CpuMs() const;
    // Its resident memory now, in KB; the most since it started or since ResetPeakRss().
    long RssKb() const;
    long PeakRssKb() const;
    void ResetPeakRss() const;
    // The files and sockets it holds open now.
    size_t Descriptors() const;
    // The journal's lines for a slot.
    std::string Record(const std::string &slot) const;
    bool Holds(const devsim::SimulatedDevice &device) const;

private:
    std::string root_;
    std::vector<uint8_t> image_;
    pid_t pid_ = -1;
    double cpu_ms_ = 0;
    std::vector<std::unique_ptr<devsim::SimulatedDevice>> devices_;
};

// The time of the device's first (last) command of this code, -1 when none came.
int64_t FirstCommandUs(const devsim::SimulatedDevice &device, uint8_t code);
int64_t LastCommandUs(const devsim::SimulatedDevice &device, uint8_t code);
double Percentile(std::vector<double> values, double percent);

} // namespace station_bench

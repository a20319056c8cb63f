/*
 * Runs the station as a child process and measures it from outside. The constructor makes a
 * temporary root that holds the image, the journal and the port links, then forks and executes the
 * program; Plug adds simulated devices by linking them into that root. CPU, memory and descriptor
 * figures come from /proc by the child's pid, so they are taken before Stop, which reaps the
 * child. The free functions at the end turn a device's command log into times and percentiles.
 */
#include "bench/station_run.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace station_bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

StationRun::StationRun(const std::string &program, size_t image_bytes,
                       const std::vector<std::string> &extra) {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string, and
    // root_ is copied from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "qz-station-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::exit(1);
    root_ = pattern;
    // Set in this process so that the child inherits it through fork; Plug makes its links below
    // the same root.
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    image_.resize(image_bytes);
    // A fixed seed gives the same bytes in each run of a given size, so runs can be compared.
    uint32_t state = 0x5EED;
    for (uint8_t &b : image_)
        b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    // The temporary stream closes at the end of this statement, so the whole image is on disk
    // before the child starts.
    std::ofstream(root_ + "/image.bin", std::ios::binary)
        .write(reinterpret_cast<const char *>(image_.data()),
               static_cast<std::streamsize>(image_.size()));
    std::vector<std::string> words = {program,   "station",
                                      "--model", "QZ-Kite",
                                      "-b",      std::to_string(kBaud),
                                      "--log",   root_ + "/journal.jsonl"};
    for (int i = 0; i < kSlots; ++i) {
        words.push_back("-p");
        words.push_back("COM" + std::to_string(kFirstCom + i));
    }
    words.insert(words.end(), extra.begin(), extra.end());
    words.push_back(root_ + "/image.bin");
    pid_ = fork();
    if (pid_ == 0) {
        std::vector<char *> argv;
        // These pointers refer into words, which stays unchanged until execv replaces the process.
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise print pending output twice.
        _exit(127);
    }
    std::this_thread::sleep_for(500ms); // ready, every slot looked at once
}

// The station ends before its folder is removed, and devices_ is destroyed only after this body,
// so the devices outlive the process that talks to them.
StationRun::~StationRun() {
    Stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// The returned reference stays good while later devices are added, because the vector moves only
// the unique_ptrs. The device is started before its link exists, and the time is taken just before
// linking, so a latency includes making the link.
devsim::SimulatedDevice &StationRun::Plug(int index, int64_t *plugged_us) {
    devsim::DeviceOptions options;
    options.announce_at_start = false;
    options.baud = kBaud;
    devices_.push_back(std::make_unique<devsim::SimulatedDevice>(options));
    devices_.back()->Start();
    *plugged_us = NowUs();
    devices_.back()->LinkAsCom(kFirstCom + index, root_ + "/qz-firmware-upgrade/ports");
    return *devices_.back();
}

// The first call signals, waits and stores user plus system time from wait4; clearing pid_ makes
// later calls, the destructor's among them, return that stored figure without signalling again.
double StationRun::Stop(int signal) {
    if (pid_ <= 0)
        return cpu_ms_;
    kill(pid_, signal);
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    cpu_ms_ = ms(usage.ru_utime) + ms(usage.ru_stime);
    return cpu_ms_;
}

// With 100 clock ticks a second, a utime of 7 and an stime of 3 give 100 ms.
double StationRun::CpuMs() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string field;
    // utime and stime are the 14th and 15th fields, in clock ticks.
    double ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {

// A line of /proc/PID/status in KB ("VmRSS", "VmHWM"), -1 when there is none.
long StatusKb(pid_t pid, const std::string &field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The colon makes the whole field name match; stol then skips the padding and stops at the
    // unit, so "VmRSS:   5120 kB" gives 5120.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

} // namespace

long StationRun::RssKb() const {
    return StatusKb(pid_, "VmRSS");
}

long StationRun::PeakRssKb() const {
    return StatusKb(pid_, "VmHWM");
}

void StationRun::ResetPeakRss() const {
    std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5";
}

size_t StationRun::Descriptors() const {
    std::error_code ignored;
    // If the folder can't be opened, the iterator equals the end iterator and the count is 0.
    const fs::directory_iterator folder("/proc/" + std::to_string(pid_) + "/fd", ignored);
    return static_cast<size_t>(std::distance(folder, fs::directory_iterator()));
}

std::string StationRun::Record(const std::string &slot) const {
    std::ifstream file(root_ + "/journal.jsonl");
    std::string lines;
    for (std::string line; std::getline(file, line);)
        if (line.find("\"slot\":\"" + slot + "\"") != std::string::npos)
            lines += line + "\n";
    return lines.empty() ? "no record" : lines;
}

// The expected image is padded with zeros to whole 1024-byte blocks: 131071 bytes become 131072,
// while 4096 stay as they are. The contents alone are not enough; the device must also have
// counted a run.
bool StationRun::Holds(const devsim::SimulatedDevice &device) const {
    std::vector<uint8_t> expected = image_;
    expected.resize((expected.size() + 1023) / 1024 * 1024, 0);
    return device.Image() == expected && device.GetCounters().run > 0;
}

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

// Takes a copy, so sorting leaves the caller's order alone. The rank is rounded to the nearest
// index: of 32 values, 50 gives 0.5 * 31 + 0.5 = index 16, and 99 gives 31.19, index 31, the
// largest.
double Percentile(std::vector<double> values, double percent) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(percent / 100 * (values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

} // namespace station_bench

// qz-flash-bench: the command line measured against paced simulated devices, side by side in
// one run:
//   gang       eight devices at 115200 upgraded by one `qz-flash upgrade` against one device
//              alone: wall time ratio, and the program's CPU per device (getrusage of the
//              child) beside the window's CPU per upgrade
//   --fast     one device: wall time (program start to CMD_RUN's last byte at the device) over
//              the wire time of every byte that had to cross the line, both directions, as
//              qz-bench counts it plus the image check's exchange, which the command line
//              always makes
//   faults     eight devices, three of them failing (hung, vanished, a block stored wrongly):
//              each port's exit status and reason, and every result judged by the device's
//              memory
//   station    `qz-flash station` with 32 slots (station_bench.cpp)
// The devices run in this process (their threads are not the program's CPU); qz-flash runs as
// its own process, as a user runs it.
#include "bench/bench_image.h"
#include "bench/line_log.h"
#include "bench/station_bench.h"
#include "protocol/frames.h"
#include "tools/devsim/simulated_device.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Device i is linked as COM(201 + i), so a gang takes COM201 to COM208. The links, the -p
// arguments and the lookup of results all use this sum and must agree.
constexpr int kFirstCom = 201;
constexpr int kGang = 8;
// The window's CPU per upgrade, 1024-byte blocks at 115200 (README, qz-bench).
constexpr double kWindowCpuMs = 195;
// Eight devices together may take 15% longer than one alone: 30 s alone allows 34.5 s for the
// gang.
constexpr double kGoalGangRatio = 1.15;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// A fresh folder for the port links, the image and the program's output.
class RunFolder {
public:
    // ok() stays false when the folder cannot be made, and the environment is then left as it was.
    RunFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qz-flash-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            root_ = pattern;
            // The child inherits this variable, so the configuration folder it is given is the one
            // that Ports() lies under. Each new RunFolder overwrites the value of the one before.
            setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        }
    }
    ~RunFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ec);
    }
    bool ok() const { return !root_.empty(); }
    std::string File(const std::string &name) const { return root_ + "/" + name; }
    std::string Ports() const { return root_ + "/qz-firmware-upgrade/ports"; }

private:
    std::string root_;
};

// What the device's memory should hold: the image filled with zeros up to a whole number of
// 1024-byte blocks. 2500 bytes become 3072, and an exact multiple is left as it is.
std::vector<uint8_t> Expected(const std::vector<uint8_t> &image) {
    std::vector<uint8_t> bytes = image;
    bytes.resize((bytes.size() + 1023) / 1024 * 1024, 0);
    return bytes;
}

// exit_code stays -1 when the program was ended by a signal. start_us is a steady-clock time, so
// it can be set against the events of the device's log.
struct ProgramRun {
    int exit_code = -1;
    int64_t start_us = 0;
    double wall_s = 0;
    double cpu_ms = 0;
    std::string out;
};

// Runs qz-flash with its stdout in a file and its stderr discarded; `during` runs meanwhile.
ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                      const std::string &out_path, const std::function<void()> &during = {}) {
    ProgramRun run;
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of words, which must not change from here on. All of this
    // is built before the fork, because the devices' threads run in this process and the child of
    // a threaded process should do no more than plain system calls before execv.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Taken before the fork, so the program's own start-up counts as part of the run.
    run.start_us = NowUs();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        dup2(out, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and the flushing of stdio
        // buffers copied from the parent, and 127 then shows up as the exit code.
        _exit(127);
    }
    // Runs in the parent while the child works. The child is not waited for until it returns, so a
    // callback that outlasts the program lengthens wall_s.
    if (during)
        during();
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so neither the device threads nor earlier runs
    // get into cpu_ms.
    wait4(pid, &status, 0, &usage);
    run.wall_s = (NowUs() - run.start_us) / 1e6;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    std::ifstream file(out_path);
    run.out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return run;
}

using Devices = std::vector<std::unique_ptr<devsim::SimulatedDevice>>;

// Starts each device and links it under its COM number, in the order of the options, so devices[i]
// is always port kFirstCom + i. A device that fails ends the whole benchmark, since no figure
// would hold without it.
Devices StartDevices(const std::vector<devsim::DeviceOptions> &options, const RunFolder &folder) {
    Devices devices;
    for (size_t i = 0; i < options.size(); ++i) {
        devices.push_back(std::make_unique<devsim::SimulatedDevice>(options[i]));
        std::string error;
        // The device must have started before it can be linked; the || stops at the first failure,
        // so error holds the message of the step that failed.
        if (!devices.back()->Start(&error) ||
            !devices.back()->LinkAsCom(kFirstCom + static_cast<int>(i), folder.Ports(), &error)) {
            std::fprintf(stderr, "qz-flash-bench: the device does not start: %s\n", error.c_str());
            std::exit(1);
        }
    }
    return devices;
}

devsim::DeviceOptions Paced(uint32_t baud) {
    devsim::DeviceOptions options;
    options.announce_at_start = false;
    options.baud = baud;
    return options;
}

// The file has to stay the last word: MeasureFaults inserts its extra option just before it.
std::vector<std::string> UpgradeArguments(size_t ports, uint32_t baud, bool fast,
                                          const std::string &file) {
    std::vector<std::string> arguments = {"upgrade"};
    for (size_t i = 0; i < ports; ++i) {
        arguments.push_back("-p");
        arguments.push_back("COM" + std::to_string(kFirstCom + static_cast<int>(i)));
    }
    for (const char *word : {"--model", "QZ-Kite", "-b"})
        arguments.push_back(word);
    arguments.push_back(std::to_string(baud));
    if (fast)
        arguments.push_back("--fast");
    arguments.push_back(file);
    return arguments;
}

// Judged from the device's side alone, whatever the program reported: the memory must match in
// full and the run counter must show that the image was started at least once.
bool HoldsImage(const devsim::SimulatedDevice &device, const std::vector<uint8_t> &image) {
    return device.Image() == Expected(image) && device.GetCounters().run > 0;
}

// ---- The gang beside one device alone -----------------------------------------------------

struct GangFigures {
    // all_hold_image covers both runs, so one bad device among the nine turns it false.
    ProgramRun alone, gang;
    bool all_hold_image = true;
};

// Each run has a scope of its own. At its end the devices are destroyed first and their folder
// after them, so COM201 of the single run is gone before the gang links its own.
GangFigures MeasureGang(const std::string &program, bool fast, const std::vector<uint8_t> &image) {
    GangFigures f;
    {
        RunFolder folder;
        // The stream is a temporary that closes at the end of this statement, so the image is
        // complete on disk before qz-flash opens it.
        std::ofstream(folder.File("image.bin"), std::ios::binary)
            .write(reinterpret_cast<const char *>(image.data()), image.size());
        Devices one = StartDevices({Paced(115200)}, folder);
        f.alone = RunProgram(program, UpgradeArguments(1, 115200, fast, folder.File("image.bin")),
                             folder.File("out.txt"));
        f.all_hold_image = f.all_hold_image && HoldsImage(*one[0], image);
    }
    {
        RunFolder folder;
        std::ofstream(folder.File("image.bin"), std::ios::binary)
            .write(reinterpret_cast<const char *>(image.data()), image.size());
        Devices eight =
            StartDevices(std::vector<devsim::DeviceOptions>(kGang, Paced(115200)), folder);
        f.gang =
            RunProgram(program, UpgradeArguments(kGang, 115200, fast, folder.File("image.bin")),
                       folder.File("out.txt"));
        for (const auto &device : eight)
            f.all_hold_image = f.all_hold_image && HoldsImage(*device, image);
    }
    return f;
}

// The images column and the goal column are independent: the goal looks only at the ratio and the
// CPU per device. With 33 s against 30 s and 1200 ms for the gang, the ratio is 1.100 and the CPU
// 150 ms per device, which is met.
void PrintGang(const char *pacing, const GangFigures &f) {
    const double ratio = f.gang.wall_s / f.alone.wall_s;
    std::printf("%-9s %-8.2f %-8.2f %-7.3f %-12.1f %-14.1f %-7s %s\n", pacing, f.alone.wall_s,
                f.gang.wall_s, ratio, f.alone.cpu_ms, f.gang.cpu_ms / kGang,
                f.all_hold_image && f.alone.exit_code == 0 && f.gang.exit_code == 0 ? "yes" : "NO",
                ratio <= kGoalGangRatio && f.gang.cpu_ms / kGang <= kWindowCpuMs ? "met"
                                                                                 : "missed");
}

// ---- --fast against the line's wire time --------------------------------------------------

struct FastFigures {
    bool ok = false;
    double wall_s = 0, wire_s = 0, ratio = 0, gap_median_ms = 0, gap_p99_ms = 0, cpu_ms = 0;
    int resent = 0;
    qz_bench::UpgradeTiming timing;
};

// Turns the device's log into the events that the analysis takes. The device logs from its own
// side, so what it received is what came from the host.
std::vector<qz_bench::LineEvent> LineEvents(const devsim::SimulatedDevice &device) {
    std::vector<qz_bench::LineEvent> events;
    for (const devsim::LogRecord &record : device.Log())
        events.push_back({record.time_us, record.direction == devsim::Direction::Received,
                          record.bytes, record.note});
    return events;
}

// The image check's exchange: the CMD_VERIFY frame and the device's reply.
uint64_t ImageCheckBytes(const std::vector<qz_bench::LineEvent> &events) {
    // The reply is known by the code in its fourth byte, and the size test keeps shorter frames
    // from being read past their end. Only the first reply counts, with the fixed size of the
    // request added; without a reply the result is 0.
    for (const qz_bench::LineEvent &e : events)
        if (!e.from_host && e.bytes.size() > 3 && e.bytes[3] == RPL_VERIFY)
            return VERIFY_FRAME_SIZE + e.bytes.size();
    return 0;
}

FastFigures MeasureFast(const std::string &program, uint32_t baud,
                        const std::vector<uint8_t> &image) {
    FastFigures f;
    RunFolder folder;
    std::ofstream(folder.File("image.bin"), std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), image.size());
    Devices one = StartDevices({Paced(baud)}, folder);
    const ProgramRun run = RunProgram(
        program, UpgradeArguments(1, baud, true, folder.File("image.bin")), folder.File("out.txt"));
    const std::vector<qz_bench::LineEvent> events = LineEvents(*one[0]);
    const qz_bench::UpgradeTiming t = qz_bench::AnalyseUpgrade(events, run.start_us, baud);
    // A rate counts only if the program reported success, the log shows a complete upgrade and the
    // device holds the image. The figures below are filled in either way, so callers must look at
    // ok first.
    f.ok = run.exit_code == 0 && t.complete && HoldsImage(*one[0], image);
    // Ends at the upgrade's last event on the line, not at the program's exit, so run.wall_s would
    // be too long here.
    f.wall_s = (t.end_us - run.start_us) / 1e6;
    // The bytes the analysis counts as needed leave out the image check, so its exchange is added
    // before the division. Otherwise the ratio would charge the program for bytes that had to
    // cross the line.
    f.wire_s = qz_bench::WireTimeUs(t.needed_bytes + ImageCheckBytes(events), baud) / 1e6;
    f.ratio = f.wall_s / f.wire_s;
    f.gap_median_ms = qz_bench::Percentile(t.ack_to_block_ms, 50);
    f.gap_p99_ms = qz_bench::Percentile(t.ack_to_block_ms, 99);
    f.resent = t.resent_blocks;
    f.cpu_ms = run.cpu_ms;
    f.timing = t;
    return f;
}

// Where the time beyond the wire went, one column a rate.
void PrintBeyondWire(const std::vector<std::pair<uint32_t, FastFigures>> &measured) {
    std::printf("\nbeyond the wire, ms                  ");
    for (const auto &[baud, f] : measured)
        std::printf("%10u", baud);
    std::printf("\n");
    // Prints one row, calling value for each rate. A failed rate prints 0.0 so that the columns
    // stay under their headings.
    const auto row = [&](const char *what, auto value) {
        std::printf("%-37s", what);
        for (const auto &[baud, f] : measured)
            std::printf("%10.1f", f.ok ? value(f) : 0.0);
        std::printf("\n");
    };
    const auto ms = [](int64_t us) { return us / 1000.0; };
    row("start to the first frame", [&](const FastFigures &f) {
        return ms(f.timing.start_to_first_frame_us);
    });
    row("ack to next block, all blocks", [&](const FastFigures &f) {
        // Adds up the gaps of the whole transfer: 60 gaps of 0.5 ms make 30 ms.
        double sum = 0;
        for (double gap : f.timing.ack_to_block_ms)
            sum += gap;
        return sum;
    });
    row("device's turnaround, all blocks", [&](const FastFigures &f) {
        return ms(f.timing.device_block_turnaround_us);
    });
    row("last ack to image check", [&](const FastFigures &f) {
        return ms(f.timing.tool_to_image_check_us);
    });
    row("device's image check", [&](const FastFigures &f) {
        return ms(f.timing.device_image_check_us);
    });
    row("image's CRC to closing command", [&](const FastFigures &f) {
        return ms(f.timing.tool_to_closing_us);
    });
    row("device's closing", [&](const FastFigures &f) { return ms(f.timing.device_closing_us); });
    row("confirmation to CMD_RUN", [&](const FastFigures &f) {
        return ms(f.timing.tool_to_run_us);
    });
    // Taken from the two totals, not by adding the rows above: 5.60 s of wall time over 5.55 s of
    // wire time gives 50.0.
    row("all beyond the wire", [&](const FastFigures &f) { return (f.wall_s - f.wire_s) * 1e3; });
    std::fflush(stdout);
}

// ---- Faults in a gang ---------------------------------------------------------------------

constexpr size_t kHung = 2, kVanished = 4, kMiswritten = 6;

// Sets up two faults before the start and causes the third during the run, then compares what the
// program says of each port with what the device's memory holds.
void MeasureFaults(const std::string &program, const std::vector<uint8_t> &image) {
    RunFolder folder;
    std::ofstream(folder.File("image.bin"), std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), image.size());
    std::vector<devsim::DeviceOptions> options(kGang, Paced(115200));
    // The indexes map to ports: the hung device is COM203, the vanished one COM205 and the one
    // with the wrong block COM207. The other five keep the plain options and should be upgraded.
    options[kHung].faults.silent_after_frames = 30;
    options[kMiswritten].faults.miswrite_blocks = {50};
    Devices devices = StartDevices(options, folder);
    std::vector<std::string> arguments =
        UpgradeArguments(kGang, 115200, false, folder.File("image.bin"));
    // Goes in before the last word, which is the file.
    arguments.insert(arguments.end() - 1, "--json");
    // The callback works on a device in this process while qz-flash is talking to it. It waits for
    // the 40th command, for 60 s at most, and then takes the device away whatever the wait
    // returned.
    const ProgramRun run = RunProgram(program, arguments, folder.File("out.json"), [&] {
        devices[kVanished]->WaitForCommandCount(40, 60s);
        devices[kVanished]->Vanish();
    });

    std::printf("\nfaults: %d devices at 115200, one qz-flash upgrade (exit %d, %.1f s)\n", kGang,
                run.exit_code, run.wall_s);
    std::printf("port    fault            exit  device holds image  reason\n");
    std::map<std::string, nlohmann::json> results;
    // Takes the output a line at a time; text after the last newline is left out.
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
        // With exceptions turned off, a line that is not JSON gives a discarded value, which the
        // test below passes over.
        const nlohmann::json record =
            nlohmann::json::parse(run.out.substr(at, end - at), nullptr, false);
        if (!record.is_discarded() && record.value("event", "") == "result")
            results[record["port"]] = record;
    }
    int upgraded = 0, false_successes = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string port = "COM" + std::to_string(kFirstCom + static_cast<int>(i));
        const char *fault = i == kHung         ? "hung"
                            : i == kVanished   ? "vanished"
                            : i == kMiswritten ? "block miswritten"
                                               : "-";
        const nlohmann::json result = results.count(port) ? results[port] : nlohmann::json{};
        const int exit_code = result.value("exit", -1);
        const bool holds = HoldsImage(*devices[i], image);
        // Exit 0 counts as an upgrade only if the memory agrees; exit 0 without the image is a
        // false success. A device that holds the image but whose port reports an error is in
        // neither count.
        upgraded += exit_code == 0 && holds;
        false_successes += exit_code == 0 && !holds;
        std::printf("%-7s %-16s %-5d %-19s %s\n", port.c_str(), fault, exit_code,
                    holds ? "yes" : "no", exit_code == 0 ? "" : result.value("reason", "").c_str());
    }
    // The goal is exact: with three faults among eight devices, five upgrades and no false
    // success.
    std::printf("upgraded %d of %d, false successes %d: %s\n", upgraded, kGang, false_successes,
                upgraded == kGang - 3 && false_successes == 0 ? "met" : "missed");
}

} // namespace

int main(int argc, char **argv) {
    // qz-flash is taken from the folder of this executable, so the working directory does not
    // matter but the two programs must lie side by side.
    const std::string program =
        std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/qz-flash";
    // All four parts run by default. Each option turns the other three off, so the options are not
    // meant to be combined.
    bool gang = true, fast = true, faults = true, station = true;
    for (int i = 1; i < argc; ++i) {
        const std::string part = argv[i];
        if (part == "--only-gang")
            fast = faults = station = false;
        else if (part == "--only-fast")
            gang = faults = station = false;
        else if (part == "--only-faults")
            gang = fast = station = false;
        else if (part == "--only-station")
            gang = fast = faults = false;
        else {
            // Asking for help is a success and prints to stdout; an unknown word prints the same
            // text to stderr and exits with 2.
            std::fputs("Usage: qz-flash-bench [--only-gang | --only-fast | --only-faults | "
                       "--only-station]\n",
                       part == "--help" ? stdout : stderr);
            return part == "--help" ? 0 : 2;
        }
    }
    const std::vector<uint8_t> image = BenchImage();
    std::printf("%u-byte image, 1024-byte blocks, devices paced at the line's rate\n",
                kImageLength);
    if (gang) {
        std::printf(
            "\ngang: %d devices vs 1 alone at 115200 (goal: ratio <= %.2f, CPU per device <= "
            "the window's %.0f ms)\n",
            kGang, kGoalGangRatio, kWindowCpuMs);
        std::printf(
            "pacing    1 alone  %d gang   ratio   CPU 1 ms     CPU/device ms  images  goal\n",
            kGang);
        PrintGang("tick", MeasureGang(program, false, image));
        // The --fast gang is compared with a single device that also ran with --fast, so each row
        // has its own baseline.
        PrintGang("--fast", MeasureGang(program, true, image));
        std::fflush(stdout);
    }
    if (fast) {
        std::printf("\n--fast: one device, wall time / wire time (both directions)\n");
        std::printf("baud     ratio   goal   wall s   wire s   ack->block ms    re-sent  CPU ms\n");
        std::printf("                                          median   p99\n");
        std::vector<std::pair<uint32_t, FastFigures>> measured;
        // Each rate has its own goal: at 115200 the wall time may exceed the wire time by 1%, at
        // 921600 by 5%.
        for (const auto &[baud, goal] :
             {std::pair<uint32_t, double>{115200, 1.01}, {921600, 1.05}}) {
            const FastFigures f = MeasureFast(program, baud, image);
            // Stored before the test for failure, so the closing table has a column for every
            // rate, failed ones included.
            measured.emplace_back(baud, f);
            if (!f.ok) {
                std::printf("%-8u FAILED: the upgrade did not end with the image on the device\n",
                            baud);
                continue;
            }
            std::printf("%-8u %-7.3f %-6.2f %-8.3f %-8.3f %-8.2f %-7.2f %-8d %.1f  %s\n", baud,
                        f.ratio, goal, f.wall_s, f.wire_s, f.gap_median_ms, f.gap_p99_ms, f.resent,
                        f.cpu_ms, f.ratio <= goal ? "met" : "missed");
            // Shows this row before the next measurement, which prints nothing until it is done.
            std::fflush(stdout);
        }
        PrintBeyondWire(measured);
    }
    if (faults)
        MeasureFaults(program, image);
    if (station)
        RunStationBench(program);
    // Reached whether the goals were met or missed; the verdicts are only in the printed tables,
    // so a script has to read those.
    return 0;
}

// qz-bench: how close a whole upgrade comes to the line's physical limit.
//
// Each case upgrades a fresh simulated device (the qz-devsim program, pacing its line at the
// case's rate) through the real window on the offscreen platform, with its real 10 ms transfer
// timer, and reports:
//   ratio       the upgrade's wall time (start button to CMD_RUN's last byte at the device)
//               over the wire time of every byte that had to cross the line at that rate
//   ack->block  the time from a block acknowledgement's last byte to the next block's first
//               byte, median and 99th percentile, from the device's timestamped log
//   CPU         the tool's processor time for the upgrade, and per second while idle with
//               the port open
//   tick floor  the best ratio a block that leaves on a tick of a perfect 10 ms timer can
//               reach with a device that answers at once: a block and its acknowledgement
//               take a whole number of ticks
// The device's memory is compared with the image after each run; a wrong image fails.
#include "bench/device_process.h"
#include "bench/bench_image.h"
#include "bench/line_log.h"
#include "app/window_image.h"
#include "platform/win32/posix/linux_extras.h"
#include "tools/demo/window_driver.h"

#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char USAGE[] =
    "Usage: qz-bench [--case BLOCK@BAUD]... [--runs N] [--idle SECONDS]\n"
    "Upgrades the simulated device through the real window (offscreen) and compares the\n"
    "time taken with the wire time at the line's rate.\n"
    "  --case BLOCK@BAUD  block size 1024 or 2048 at a baud rate, e.g. 1024@115200\n"
    "                     (default: 1024@115200 2048@115200 1024@921600 2048@921600)\n"
    "  --runs N           upgrades per case (default 1)\n"
    "  --idle SECONDS     idle time measured per case, port open (default 3)\n";

constexpr int kCom = 9;
constexpr int kModelKite = 8;  // 1024-byte blocks
constexpr int kModelEgret = 4; // 2048-byte blocks
constexpr int kBaudRow115200 = 0;
const char kSuccess[] = "固件程序升级成功！";
constexpr int kBlockFrameOverhead = 9; // CMD_DATA_BLOCK around the block's data
constexpr int kAckBytes = 7;           // RPL_BLOCK_ACK
constexpr double kTickMs = 10;
// The goal for the common case: 1024-byte blocks at 115200 baud.
constexpr double kGoalRatio = 1.07;
constexpr double kGoalP99Ms = 12;

struct Case {
    uint16_t block_size;
    uint32_t baud;
};

struct Result {
    bool ok = false;
    std::string error;
    double ratio = 0, wall_s = 0, limit_s = 0, tick_floor = 0;
    double gap_median_ms = 0, gap_p99_ms = 0;
    int resent = 0;
    double cpu_upgrade_ms = 0, idle_cpu_ms_per_s = 0;
};

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

std::vector<uint8_t> ReadBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A fresh folder for the run's port links, image and logs; XDG_CONFIG_HOME points into it.
class RunFolder {
public:
    RunFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qz-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            root_ = pattern;
            setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        }
    }
    ~RunFolder() {
        std::error_code ec;
        if (!root_.empty() && !std::getenv("QZ_BENCH_KEEP"))
            std::filesystem::remove_all(root_, ec);
    }
    bool ok() const { return !root_.empty(); }
    std::string file(const char *name) const { return root_ + "/" + name; }

private:
    std::string root_;
};

Result Fail(Result r, std::string error) {
    r.error = std::move(error);
    return r;
}

Result RunCase(const Case &c, std::chrono::milliseconds idle, const std::string &devsim) {
    Result r;
    RunFolder folder;
    if (!folder.ok())
        return Fail(r, "cannot make a temporary folder");
    const std::vector<uint8_t> image = BenchImage();
    if (!WriteBytes(folder.file("image.bin"), image))
        return Fail(r, "cannot write the image");

    qz_bench::DeviceSetup setup;
    setup.program = devsim;
    setup.com = kCom;
    setup.port_dir = win32_linux::PortDirectory();
    setup.baud = c.baud;
    setup.log_path = folder.file("line.log");
    setup.image_path = folder.file("device.bin");
    setup.output_path = folder.file("device.out");
    qz_bench::DeviceProcess device;
    std::string error;
    if (!device.Start(setup, &error))
        return Fail(r, error);

    int64_t start_us = 0;
    {
        qz_demo::WindowDriver driver;
        if (!driver.Create() || !driver.SelectPort(kCom))
            return Fail(r, "the window does not offer the device's port");
        driver.SelectModel(c.block_size == 2048 ? kModelEgret : kModelKite);
        if (c.baud == 115200)
            driver.SelectBaud(kBaudRow115200);
        else
            driver.TypeBaud(std::to_string(c.baud));
        if (!driver.OpenPort())
            return Fail(r, "the port did not open");
        driver.ChooseFile(folder.file("image.bin"));
        if (WindowImage.length != image.size() || WindowImage.block_size != c.block_size)
            return Fail(r, "the image was not loaded in the case's block size");

        const double idle_cpu = CpuMs();
        driver.RunFor(idle);
        r.idle_cpu_ms_per_s = (CpuMs() - idle_cpu) / (idle.count() / 1000.0);

        const double wire_s = kImageLength * 10.0 / c.baud;
        const double cpu = CpuMs();
        start_us = NowUs();
        driver.Click(IDC_BTN_START);
        const bool done = driver.RunUntil(
            [&] { return driver.Status().rfind(kSuccess, 0) == 0; },
            std::chrono::milliseconds(static_cast<int64_t>(wire_s * 3000) + 30000), 1s);
        r.cpu_upgrade_ms = CpuMs() - cpu;
        if (!done)
            return Fail(r, "the upgrade did not finish: " + driver.Status());
        // CMD_RUN left with the success text; the port stays open until the device has it.
        if (!device.WaitForOutput("host->device A5 5A 06 00 AA", 10000))
            return Fail(r, "the device never received CMD_RUN; see " + folder.file("device.out"));
    }
    if (!device.Stop(&error))
        return Fail(r, error);

    std::vector<uint8_t> expected = image;
    expected.resize((image.size() + c.block_size - 1) / c.block_size * c.block_size, 0);
    if (ReadBytes(setup.image_path) != expected)
        return Fail(r, "the device's memory differs from the image");

    std::vector<qz_bench::LineEvent> events;
    if (!qz_bench::ReadLineLog(setup.log_path, &events, &error))
        return Fail(r, error);
    const qz_bench::UpgradeTiming t = qz_bench::AnalyseUpgrade(events, start_us, c.baud);
    if (!t.complete)
        return Fail(r, "the device's log holds no CMD_RUN");
    r.wall_s = (t.end_us - start_us) / 1e6;
    r.limit_s = qz_bench::WireTimeUs(t.needed_bytes, c.baud) / 1e6;
    r.ratio = r.wall_s / r.limit_s;
    r.gap_median_ms = qz_bench::Percentile(t.ack_to_block_ms, 50);
    r.gap_p99_ms = qz_bench::Percentile(t.ack_to_block_ms, 99);
    r.resent = t.resent_blocks;
    const double exchange_ms = (c.block_size + kBlockFrameOverhead + kAckBytes) * 10e3 / c.baud;
    r.tick_floor = std::ceil(exchange_ms / kTickMs) * kTickMs / exchange_ms;
    r.ok = true;
    return r;
}

bool ParseCase(const std::string &text, Case *c) {
    const size_t at = text.find('@');
    if (at == std::string::npos)
        return false;
    const long block = std::strtol(text.substr(0, at).c_str(), nullptr, 10);
    const long baud = std::strtol(text.substr(at + 1).c_str(), nullptr, 10);
    if ((block != 1024 && block != 2048) || baud < 300 || baud > 4000000)
        return false;
    *c = {static_cast<uint16_t>(block), static_cast<uint32_t>(baud)};
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<Case> cases;
    int runs = 1;
    int idle_seconds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        Case c{};
        if (flag == "--case" && i + 1 < argc && ParseCase(argv[i + 1], &c)) {
            cases.push_back(c);
            ++i;
        } else if (flag == "--runs" && i + 1 < argc && (runs = std::atoi(argv[++i])) > 0) {
        } else if (flag == "--idle" && i + 1 < argc && (idle_seconds = std::atoi(argv[++i])) > 0) {
        } else {
            std::fputs(USAGE, flag == "--help" ? stdout : stderr);
            return flag == "--help" ? 0 : 2;
        }
    }
    if (cases.empty())
        cases = {{1024, 115200}, {2048, 115200}, {1024, 921600}, {2048, 921600}};

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::string devsim = QCoreApplication::applicationDirPath().toStdString() + "/qz-devsim";

    std::printf("%u-byte image through the real window (offscreen) against qz-devsim\n",
                kImageLength);
    std::printf("block  baud     ratio  tick floor  wall s   limit s  ack->block ms    re-sent  "
                "CPU/upgrade ms  idle CPU ms/s\n");
    std::printf("                                                    median   p99\n");
    bool all_ok = true;
    for (const Case &c : cases) {
        for (int run = 0; run < runs; ++run) {
            const Result r = RunCase(c, std::chrono::seconds(idle_seconds), devsim);
            if (!r.ok) {
                std::printf("%-6u %-8u FAILED: %s\n", c.block_size, c.baud, r.error.c_str());
                all_ok = false;
                continue;
            }
            std::printf("%-6u %-8u %-6.3f %-11.3f %-8.3f %-8.3f %-8.2f %-7.2f %-8d %-15.1f %.2f\n",
                        c.block_size, c.baud, r.ratio, r.tick_floor, r.wall_s, r.limit_s,
                        r.gap_median_ms, r.gap_p99_ms, r.resent, r.cpu_upgrade_ms,
                        r.idle_cpu_ms_per_s);
            if (c.block_size == 1024 && c.baud == 115200)
                std::printf("       goal: ratio <= %.2f and p99 < %.0f ms: %s\n", kGoalRatio,
                            kGoalP99Ms,
                            r.ratio <= kGoalRatio && r.gap_p99_ms < kGoalP99Ms ? "met" : "missed");
            std::fflush(stdout);
        }
    }
    return all_ok ? 0 : 1;
}

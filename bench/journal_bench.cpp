// qz-journal-bench: qz-flash log on a journal of a year, measured. It writes a journal of
// generated records (a station upgrading a board every ten seconds, eight slots, one failure
// in twenty) as the tool writes them, then runs the real qz-flash log over it, each output in
// turn to /dev/null, and reports each run's wall time and peak memory (its maximum resident
// set, from wait4). Then the same over a journal a crash left: one line of NULs (128 MB, or
// --crash-mb), then a few records, which must cost time in proportion and no memory. A
// program run by hand, never by the tests:
//   build/qz-journal-bench [--records N] [--journal FILE] [--keep] [--crash-mb M]
// The journal is kept between runs with --keep (it is made again when missing).
#include "records/journal.h"
#include "records/utc_time.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::system_clock;

constexpr auto kEvery = std::chrono::seconds(10);

// The record of attempt `i` of `count`, the last ending about now.
AttemptRecord Generated(size_t i, size_t count, Clock::time_point now) {
    static const char *const kReasons[] = {
        "第20块数据发送失败：设备无应答！共98块 升级未完成，请检查连接和波特率后重新开始升级！",
        "串口已断开：设备已被拔出或断电，升级未完成！",
        "校验失败：设备的固件校验码与文件不符，未采用新固件！",
    };
    static const char *const kFailures[] = {"transfer-failed", "transfer-failed",
                                            "image-check-failed"};
    AttemptRecord r;
    const Clock::time_point started = now - kEvery * (count - i);
    char id[64];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zx", i);
    r.attempt = id;
    r.started = UtcIso8601(started);
    r.ended = UtcIso8601(started + std::chrono::milliseconds(9800));
    r.station = "line-3";
    const size_t slot = i % 8;
    r.slot =
        "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2." + std::to_string(slot + 1) + ":1.0-port0";
    r.port = "COM" + std::to_string(101 + slot);
    r.device_path = "/dev/ttyUSB" + std::to_string(slot);
    r.usb_vid = "0403";
    r.usb_pid = "6001";
    r.usb_serial = "A12B3C" + std::to_string(slot);
    r.usb_path = r.slot;
    r.model = "QZ-Kite";
    r.device_version = "1.05";
    r.file = "fw-v2.0.0.4.bin";
    r.file_size = 100352;
    r.file_sha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    r.file_crc16 = 48879;
    r.block_size = 1024;
    r.baud = 115200;
    const bool failed = i % 20 == 7;
    r.result = failed ? kFailures[i / 20 % 3] : "upgraded";
    r.exit = failed ? 5 : 0;
    r.reason = failed ? kReasons[i / 20 % 3]
                      : "固件程序升级成功！ 已成功运行程序！ 如需再次连接请先断电！";
    r.resends = failed ? 5 : 0;
    r.seconds = 9.8;
    r.tool_version = "2.0.0.4";
    return r;
}

bool WriteJournal(const std::string &path, size_t count) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < count; ++i) {
        const std::string line = JournalLine(Generated(i, count, now));
        std::fwrite(line.data(), 1, line.size(), file);
    }
    return std::fclose(file) == 0;
}

// NULs where the last lines were, as a crash leaves them, then the lines written after it.
bool WriteCrashedJournal(const std::string &path, size_t megabytes) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const std::string nuls(1 << 20, '\0');
    for (size_t i = 0; i < megabytes; ++i)
        std::fwrite(nuls.data(), 1, nuls.size(), file);
    std::fputc('\n', file);
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < 10; ++i) {
        const std::string line = JournalLine(Generated(i, 10, now));
        std::fwrite(line.data(), 1, line.size(), file);
    }
    return std::fclose(file) == 0;
}

struct Measured {
    int exit = -1;
    double wall_s = 0;
    double cpu_s = 0; // user and system: what the run costs, however busy the machine is
    double peak_mb = 0;
};

// Runs qz-flash with its output to /dev/null: the time to read and show, not to store.
Measured Run(const std::string &program, std::vector<std::string> words) {
    words.insert(words.begin(), program);
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Measured measured;
    measured.wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
    measured.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    measured.peak_mb = usage.ru_maxrss / 1024.0; // kilobytes on Linux
    return measured;
}

} // namespace

int main(int argc, char **argv) {
    size_t count = 1000000;
    std::string journal =
        (std::filesystem::temp_directory_path() / "qz-journal-bench" / "attempts.jsonl").string();
    bool keep = false;
    size_t crash_mb = 128;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--records" && i + 1 < argc) {
            count = std::stoul(argv[++i]);
        } else if (word == "--journal" && i + 1 < argc) {
            journal = argv[++i];
        } else if (word == "--keep") {
            keep = true;
        } else if (word == "--crash-mb" && i + 1 < argc) {
            crash_mb = std::stoul(argv[++i]);
        } else {
            std::fputs("Usage: qz-journal-bench [--records N] [--journal FILE] [--keep] "
                       "[--crash-mb M]\n",
                       stderr);
            return word == "--help" ? 0 : 2;
        }
    }
    const std::string program =
        std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/qz-flash";

    if (!keep || !std::filesystem::exists(journal)) {
        std::printf("writing %zu records to %s ...\n", count, journal.c_str());
        if (!WriteJournal(journal, count)) {
            std::fprintf(stderr, "qz-journal-bench: cannot write %s\n", journal.c_str());
            return 1;
        }
    }
    std::printf("journal: %s, %.0f MB\n", journal.c_str(),
                std::filesystem::file_size(journal) / 1e6);

    const std::string last_day = UtcIso8601(Clock::now() - std::chrono::hours(24));
    struct Case {
        const char *name;
        std::vector<std::string> words;
        bool goal; // summary and the last day: within 10 s, under 64 MB
    };
    const std::vector<Case> cases = {
        {"log --summary", {"log", "--log", journal, "--summary"}, true},
        {"log --since (last day)", {"log", "--log", journal, "--since", last_day}, true},
        {"log --since (last day) --summary",
         {"log", "--log", journal, "--since", last_day, "--summary"},
         true},
        {"log --csv", {"log", "--log", journal, "--csv"}, false},
        {"log --json", {"log", "--log", journal, "--json"}, false},
        {"log (table)", {"log", "--log", journal}, false},
    };
    std::printf("\n%-34s %8s %8s %10s  %s\n", "case", "wall", "cpu", "peak", "goal (10 s, 64 MB)");
    int failed = 0;
    for (const Case &c : cases) {
        const Measured m = Run(program, c.words);
        const bool met = m.exit == 0 && m.wall_s <= 10 && m.peak_mb < 64;
        std::printf("%-34s %6.2f s %6.2f s %7.1f MB  %s\n", c.name, m.wall_s, m.cpu_s, m.peak_mb,
                    m.exit != 0 ? "exit != 0"
                    : !c.goal   ? "-"
                    : met       ? "met"
                                : "MISSED");
        failed += m.exit != 0 || (c.goal && !met);
    }

    // One line of NULs: read once, never held (the line is passed over past 1 MB).
    const std::string crashed = journal + ".crashed";
    if (!WriteCrashedJournal(crashed, crash_mb)) {
        std::fprintf(stderr, "qz-journal-bench: cannot write %s\n", crashed.c_str());
        return 1;
    }
    const Measured m = Run(program, {"log", "--log", crashed, "--json"});
    const bool met = m.exit == 0 && m.wall_s <= 0.01 * crash_mb && m.peak_mb < 32;
    char name[64];
    std::snprintf(name, sizeof name, "log --json, a line of %zu MB", crash_mb);
    std::printf("%-34s %6.2f s %6.2f s %7.1f MB  %s (%.2f s, 32 MB)\n", name, m.wall_s, m.cpu_s,
                m.peak_mb, met ? "met" : "MISSED", 0.01 * crash_mb);
    std::filesystem::remove(crashed);
    failed += !met;
    return failed ? 1 : 0;
}

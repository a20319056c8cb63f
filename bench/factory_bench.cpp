// qz-factory-bench: how fast the forwarder empties a journal into the factory database, and
// what it costs a station's processor, backlog and steady pace alike. Run by hand against a
// server (scripts/factory-bench.sh makes a throw-away one):
//   build/qz-factory-bench CONNINFO [RECORDS]
#include "records/factory_db/forwarder.h"
#include "records/journal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// User plus system time of the whole process, the forwarder's own threads included. The sum has
// grown since the program started, so callers subtract an earlier reading.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's peak memory so far, in MB.
double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is a high-water mark that does not fall, so a later
    // backlog that needs less than an earlier one shows 0.0 MB more.
    return usage.ru_maxrss / 1024.0;
}

AttemptRecord Record(int phase, int n) {
    AttemptRecord record;
    char text[40];
    // Phase and n together make the attempt id: phase 31 and n 5 give
    // 0000001f-0000-4000-8000-000000000005. That is 36 characters, which fits the buffer with its
    // terminator.
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", phase, n);
    record.attempt = text;
    record.started = "2026-12-16T10:15:45.123Z";
    record.ended = "2026-12-16T10:15:57.623Z";
    record.station = "line-3";
    // Records take turns over eight slots, so n = 10 lands on /dev/ttyUSB2.
    record.slot = "/dev/ttyUSB" + std::to_string(n % 8);
    record.port = record.slot;
    record.usb_vid = "0403";
    record.usb_pid = "6001";
    record.usb_serial = "FT" + std::to_string(100000 + n);
    record.model = "QZ-Kite";
    record.device_version = "1.05";
    record.file = "fw-1.06.bin";
    record.file_size = 61440;
    record.file_sha256 = std::string(64, 'a');
    record.file_crc16 = 0xBEEF;
    record.block_size = 2048;
    record.baud = 115200;
    record.result = "upgraded";
    record.reason = "升级完成";
    record.seconds = 12.5;
    record.tool_version = "2.0.0.4";
    return record;
}

// Writes through stdio's buffer instead of Journal::Append, so preparing the backlog does not pay
// for putting each record on the disk.
std::string WriteBacklog(const std::string &folder, int phase, int count) {
    const std::string path = folder + "/backlog-" + std::to_string(phase) + ".jsonl";
    std::FILE *out = std::fopen(path.c_str(), "w");
    for (int n = 0; n < count; ++n)
        std::fputs(JournalLine(Record(phase, n)).c_str(), out);
    // Closing flushes the buffer. The forwarder is given only the path, and would otherwise miss
    // the last lines.
    std::fclose(out);
    return path;
}

// A journal of `count` records waiting, forwarded in batches of `batch`.
void Backlog(const std::string &conninfo, const std::string &folder, int phase, int count,
             size_t batch) {
    ForwarderSettings settings;
    settings.conninfo = conninfo;
    settings.journal = WriteBacklog(folder, phase, count);
    settings.batch = batch;
    Forwarder forwarder(settings);
    // Read after the journal is written and the forwarder built, so that neither is charged to the
    // forwarding.
    const double cpu = CpuSeconds();
    const double peak = PeakMegabytes();
    const auto start = Clock::now();
    const bool all_in = forwarder.ForwardWaiting(3600);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double used = CpuSeconds() - cpu;
    // Seconds times 1e6 over the count is milliseconds per 1000 records: 2 s for 50000 records
    // prints 40.0. The speed is worked out from the full count even when the line ends in NOT ALL
    // IN.
    std::printf("backlog of %6d, batches of %4zu: %8.0f records/s, %6.1f ms CPU per 1000 "
                "records (%.0f%% of one core); peak memory %.1f MB more (journal %.0f MB)%s\n",
                count, batch, count / wall, 1e6 * used / count, 100 * used / wall,
                PeakMegabytes() - peak, std::filesystem::file_size(settings.journal) / 1e6,
                all_in ? "" : "  NOT ALL IN");
}

// A station's pace: `rate` records a second appended (each on the disk) for `seconds`, the
// forwarder in the background; what the whole process spends, and how far behind it is.
void Pace(const std::string &conninfo, const std::string &folder, int phase, int rate,
          int seconds) {
    ForwarderSettings settings;
    settings.conninfo = conninfo;
    settings.journal = folder + "/pace-" + std::to_string(phase) + ".jsonl";
    Journal journal;
    journal.Open(settings.journal);
    Forwarder forwarder(settings);
    forwarder.Start();
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    // A rate of 0 skips the loop, and with it the division by rate, which leaves the cost of an
    // idle forwarder.
    for (int n = 0; n < rate * seconds; ++n) {
        // Each due time is counted from the start, so a slow append does not shift the later ones:
        // at 20 a second, record 3 is due at 150000 us. The LL keeps the product from overflowing
        // an int, which would happen from n = 2148.
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * n / rate));
        journal.Append(Record(phase, n));
        forwarder.Notify();
    }
    // At 20 a second for 10 s the last append is due at 9.95 s; waiting out the rest makes the CPU
    // share cover the full period.
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    const double used = CpuSeconds() - cpu;
    // Taken before Stop, so the waiting count is the backlog at the end of the period.
    const ForwarderState state = forwarder.State();
    forwarder.Stop();
    std::printf("%3d records/s for %d s: %5.2f%% of one core (the journal's appends "
                "included), %llu forwarded, %llu waiting at the end\n",
                rate, seconds, 100 * used / seconds,
                static_cast<unsigned long long>(state.forwarded),
                static_cast<unsigned long long>(state.waiting));
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qz-factory-bench CONNINFO [RECORDS]\n");
        return 2;
    }
    const std::string conninfo = argv[1];
    const int records = argc > 2 ? std::atoi(argv[2]) : 50000;
    char pattern[] = "/tmp/qz-factory-bench.XXXXXX";
    // mkdtemp writes the final name into its argument, so the pattern has to be a writable array.
    const std::string folder = ::mkdtemp(pattern);
    // Each process gets its own block of eight phases, of which five are used: pid 1000 takes 8000
    // to 8004. Runs with different pids therefore send different attempt ids to the same database.
    const int run = static_cast<int>(::getpid());
    Backlog(conninfo, folder, run * 8 + 0, records, 500);
    Backlog(conninfo, folder, run * 8 + 1, records, 100);
    // Batches of one get a fiftieth of the records, 1000 of the default 50000.
    Backlog(conninfo, folder, run * 8 + 2, records / 50, 1);
    Pace(conninfo, folder, run * 8 + 3, 0, 10);
    Pace(conninfo, folder, run * 8 + 4, 20, 10);
    std::system(("rm -rf " + folder).c_str());
    return 0;
}

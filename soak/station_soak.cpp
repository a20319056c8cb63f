// qz-station-soak: a production station under seeded faults. One `qz-flash station` process
// with N slots; each slot sees devices plugged in one after another, each with a fault drawn
// from the seed (acknowledgements lost, replies late or corrupted, the device vanishing
// mid-upgrade and plugged in again, or none). Judged by each device's memory and by the
// journal: no false success, no device missed, none upgraded twice, and every attempt (each
// "start" event) exactly one record.
//   build/qz-station-soak --slots 8 --cycles 100 --seed 1
#include "tools/devsim/simulated_device.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Slot i owns COM 301 + i, so the 64 slots allowed at most reach up to COM364. RunSlot and the
// station's -p arguments both count from here and must agree.
constexpr int kFirstCom = 301;
constexpr uint32_t kBaud = 115200;
// 8185 bytes, 7 short of eight 1024-byte blocks, so the last block is partly fill and the fill is
// judged too.
constexpr size_t kImageBytes = 8 * 1024 - 7;

// The values index kFaultNames and are drawn as random() % 5 in RunSlot; a new fault needs a name
// at the same position and a larger modulus.
enum class Fault { None, LostAcks, LateReplies, CorruptReplies, VanishAndReplug };
const char *const kFaultNames[] = {"none", "lost acks", "late replies", "corrupt replies",
                                   "vanish + replug"};

struct Options {
    int slots = 8;
    int cycles = 100;
    uint64_t seed = 1;
};

// Shared by all the slot threads, which change it only under the mutex. main reads it without the
// lock, after joining them.
struct Tally {
    std::mutex mutex;
    // failed_records counts journal records, not devices: a device that fails once and then
    // succeeds adds one here and one to upgraded.
    int devices = 0, upgraded = 0, failed_records = 0;
    int false_successes = 0, missed = 0, upgraded_twice = 0;
    std::map<Fault, int> by_fault;
    std::vector<std::string> problems;
    // Takes the lock itself, so it must not be called with the mutex held; the end of RunSlot,
    // which holds it, appends to problems directly.
    void Problem(const std::string &text) {
        std::lock_guard<std::mutex> lock(mutex);
        problems.push_back(text);
    }
};

// Reads the journal while the station may still be writing it. Parsing without exceptions lets a
// half-written last line be skipped now and picked up by a later call; a journal that does not
// exist yet gives an empty list.
std::vector<json> ReadRecords(const std::string &path) {
    std::vector<json> records;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        const json record = json::parse(line, nullptr, false);
        if (!record.is_discarded())
            records.push_back(record);
    }
    return records;
}

// Keeps the journal's order, so a record's index within its slot stays the same as the journal
// grows. RunSlot relies on this to tell a new record from an old one.
std::vector<json> SlotRecords(const std::string &journal, const std::string &slot) {
    std::vector<json> mine;
    for (const json &record : ReadRecords(journal))
        if (record.value("slot", "") == slot)
            mine.push_back(record);
    return mine;
}

// Sets the faults the device can produce by itself. VanishAndReplug gets the same options as None,
// since RunSlot acts it out from outside.
devsim::DeviceOptions OptionsFor(Fault fault, uint64_t seed) {
    devsim::DeviceOptions options;
    options.announce_at_start = seed % 2 == 0; // half of them announce as they power up
    options.baud = kBaud;
    options.faults.seed = seed;
    switch (fault) {
    case Fault::LostAcks:
        options.faults.drop_ack_fraction = 0.15;
        break;
    case Fault::LateReplies:
        options.faults.reply_delay_ms = 50;
        options.faults.reply_jitter_ms = 400;
        break;
    case Fault::CorruptReplies:
        options.faults.corrupt_reply_fraction = 0.1;
        break;
    case Fault::None:
    case Fault::VanishAndReplug:
        break;
    }
    return options;
}

// The right bytes are not enough: the device's run counter must also have moved.
bool HoldsImage(const devsim::SimulatedDevice &device, const std::vector<uint8_t> &expected) {
    return device.Image() == expected && device.GetCounters().run > 0;
}

// One slot's devices, one after another.
void RunSlot(int index, const Options &options, const std::string &ports,
             const std::string &journal, const std::vector<uint8_t> &expected, Tally &tally) {
    const std::string slot = "COM" + std::to_string(kFirstCom + index);
    // Each slot has its own generator, so the threads neither share state nor mix their draws. The
    // large factor keeps the slots of neighbouring seeds apart: seed 1 slot 2 starts from 1000005,
    // seed 2 slot 0 from 2000006.
    std::mt19937_64 random(options.seed * 1000003u + static_cast<uint64_t>(index));
    for (int cycle = 0; cycle < options.cycles; ++cycle) {
        const Fault fault = static_cast<Fault>(random() % 5);
        // Has to be taken before the device appears; every record of this slot from this index on
        // is then put down to this cycle's device.
        const size_t before = SlotRecords(journal, slot).size();
        devsim::SimulatedDevice device(OptionsFor(fault, random()));
        std::string error;
        // Gives up the rest of this slot's cycles. The entry in problems is enough to make the
        // whole soak report MISSED.
        if (!device.Start(&error) || !device.LinkAsCom(kFirstCom + index, ports, &error)) {
            tally.Problem(slot + ": the device does not start: " + error);
            return;
        }
        // One attempt for each time the device is plugged in, so a replug raises it to 2.
        size_t expected_records = 1;
        // Waits for 3 to 7 commands so that the device goes away during an upgrade. If that count
        // is not reached within 10 s the device stays plugged in, and one record is still what is
        // expected.
        if (fault == Fault::VanishAndReplug &&
            device.WaitForCommandCount(3 + random() % 5, 10s)) {
            device.Vanish();
            // Gone for 100 to 499 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 400));
            device.Reappear();
            expected_records = 2;
        }
        // Every attempt ends within the block time-outs and re-sends: a minute is plenty.
        const auto until = std::chrono::steady_clock::now() + 60s;
        // Polls until the slot has its share of new records: with 4 before and 2 expected, until
        // there are 6 or the minute is over.
        std::vector<json> records = SlotRecords(journal, slot);
        while (records.size() < before + expected_records &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
            records = SlotRecords(journal, slot);
        }
        std::this_thread::sleep_for(300ms); // time for an attempt that should not be
        // Read again after the pause, so that a surplus record is counted as well.
        records = SlotRecords(journal, slot);
        device.Stop(); // unplugged
        // Leaves the port without a device for at least this long before the next cycle plugs one
        // in.
        std::this_thread::sleep_for(250ms);

        int upgraded_records = 0, records_now = 0;
        // Looks only at this cycle's records: with before at 4 and 6 records in all, records_now
        // ends at 2. The comparison adds 1 for each record that says "upgraded".
        for (size_t i = before; i < records.size(); ++i, ++records_now)
            upgraded_records += records[i].value("result", "") == "upgraded";
        // Read after Stop(), so the memory can no longer change, and before taking the lock, so
        // other slots do not wait for the comparison.
        const bool holds = HoldsImage(device, expected);
        std::lock_guard<std::mutex> lock(tally.mutex);
        ++tally.devices;
        ++tally.by_fault[fault];
        // Needs both the journal's word and the memory's; a record the memory contradicts is
        // counted below as a false success.
        tally.upgraded += upgraded_records > 0 && holds;
        tally.failed_records += records_now - upgraded_records;
        const std::string which = slot + " cycle " + std::to_string(cycle) + " (" +
                                  kFaultNames[static_cast<int>(fault)] + ")";
        if (records_now == 0) {
            ++tally.missed;
            tally.problems.push_back(which + ": no record");
        }
        if (upgraded_records > 0 && !holds) {
            ++tally.false_successes;
            tally.problems.push_back(which + ": recorded upgraded, the memory disagrees");
        }
        if (upgraded_records > 1) {
            ++tally.upgraded_twice;
            tally.problems.push_back(which + ": upgraded twice");
        }
        // Reports only a surplus. An attempt that started without leaving a record shows up in
        // main, where start events are matched with records.
        if (records_now > static_cast<int>(expected_records))
            tally.problems.push_back(which + ": " + std::to_string(records_now) +
                                     " records, " + std::to_string(expected_records) +
                                     " attempts expected");
    }
}

// Takes flags strictly in pairs. The program name plus pairs makes argc odd, so "--slots 8 --seed"
// (argc 4) is refused by the last line. A word that is no number reads as 0, which --slots and
// --cycles reject.
bool ParseArguments(int argc, char **argv, Options *options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (flag == "--slots" && value >= 1 && value <= 64)
            options->slots = static_cast<int>(value);
        else if (flag == "--cycles" && value >= 1)
            options->cycles = static_cast<int>(value);
        else if (flag == "--seed" && value >= 0)
            options->seed = static_cast<uint64_t>(value);
        else
            return false;
    }
    return argc % 2 == 1;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!ParseArguments(argc, argv, &options)) {
        std::fputs("Usage: qz-station-soak [--slots N] [--cycles N] [--seed N]\n", stderr);
        return 2;
    }
    std::string root = (fs::temp_directory_path() / "qz-station-soak-XXXXXX").string();
    // mkdtemp replaces the X's in place, so root holds the real name afterwards; every path below
    // is built from it and must come later.
    if (!mkdtemp(root.data()))
        return 1;
    // Set before the fork, so the station inherits it and keeps its settings apart from the user's
    // own. The devices are linked in the ports folder beneath it.
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const std::string ports = root + "/qz-firmware-upgrade/ports";
    const std::string journal = root + "/journal.jsonl";
    const std::string image_path = root + "/image.bin";
    std::vector<uint8_t> image(kImageBytes);
    // The image follows from the seed, so a repeated soak sends the same bytes.
    std::mt19937 fill(static_cast<uint32_t>(options.seed));
    for (uint8_t &byte : image)
        byte = static_cast<uint8_t>(fill());
    std::ofstream(image_path, std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    std::vector<uint8_t> expected = image;
    // Rounds up to whole blocks with zeros, as the device should hold it: (8185 + 1023) / 1024 is
    // 8, giving 8192 bytes, the last 7 of them fill.
    expected.resize((image.size() + 1023) / 1024 * 1024, 0);

    // Looks for qz-flash beside this executable, whatever the working directory is.
    const std::string program = fs::canonical("/proc/self/exe").parent_path().string() + "/qz-flash";
    std::vector<std::string> words = {program, "station", "--model", "QZ-Kite", "-b",
                                      std::to_string(kBaud), "--log", journal, "--json"};
    for (int i = 0; i < options.slots; ++i) {
        words.push_back("-p");
        words.push_back("COM" + std::to_string(kFirstCom + i));
    }
    words.push_back(image_path);
    // Forked before any slot thread exists, so the child can still allocate memory before execv
    // without meeting a lock held by another thread.
    const pid_t station = fork();
    if (station == 0) {
        std::vector<char *> argv_child;
        // The pointers refer into words, which must stay unchanged until execv; the list has to
        // end with a null pointer.
        for (std::string &word : words)
            argv_child.push_back(word.data());
        argv_child.push_back(nullptr);
        const int out = open((root + "/events.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        // The station's standard output becomes the event log that main later searches for "start"
        // events.
        dup2(out, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(program.c_str(), argv_child.data());
        // Reached only if execv fails. _exit skips the parent's exit handlers and buffered output,
        // and status 127 makes the soak report MISSED.
        _exit(127);
    }
    std::this_thread::sleep_for(300ms);

    Tally tally;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> slots;
    // std::thread copies its arguments unless they are wrapped; the references stay valid because
    // main joins every thread before these locals go away.
    for (int i = 0; i < options.slots; ++i)
        slots.emplace_back(RunSlot, i, std::cref(options), std::cref(ports), std::cref(journal),
                           std::cref(expected), std::ref(tally));
    for (std::thread &slot : slots)
        slot.join();
    // Sent only once all slots are done. Waiting for the station to exit means its events and
    // journal are complete before they are compared below.
    kill(station, SIGINT);
    int status = 0;
    waitpid(station, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Every attempt that started has exactly one record, and every record an attempt.
    std::multiset<std::string> started, recorded;
    std::ifstream events(root + "/events.jsonl");
    for (std::string line; std::getline(events, line);) {
        const json event = json::parse(line, nullptr, false);
        if (!event.is_discarded() && event.value("event", "") == "start")
            started.insert(event.value("attempt", ""));
    }
    for (const json &record : ReadRecords(journal))
        recorded.insert(record.value("attempt", ""));
    // Equal multisets alone would accept an attempt number used twice on both sides: {a, b, b}
    // equals {a, b, b}, but its set has 2 members against 3, so the second test refuses it.
    const bool one_record_each = started == recorded &&
                                 std::set<std::string>(recorded.begin(), recorded.end()).size() ==
                                     recorded.size();
    // A station ended by a signal has no exit status; -1 makes it count as a failure.
    const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    std::printf("station soak: %d slots x %d cycles, seed %llu, %.0f s\n", options.slots,
                options.cycles, static_cast<unsigned long long>(options.seed), seconds);
    for (const auto &[fault, count] : tally.by_fault)
        std::printf("  %-16s %d devices\n", kFaultNames[static_cast<int>(fault)], count);
    std::printf("devices %d, upgraded %d, failed attempts recorded %d\n", tally.devices,
                tally.upgraded, tally.failed_records);
    std::printf("false successes %d, missed %d, upgraded twice %d, attempts %zu, records %zu "
                "(one each: %s), station exit %d\n",
                tally.false_successes, tally.missed, tally.upgraded_twice, started.size(),
                recorded.size(), one_record_each ? "yes" : "NO", exit_code);
    for (const std::string &problem : tally.problems)
        std::printf("  %s\n", problem.c_str());
    std::error_code ignored;
    fs::remove_all(root, ignored);
    // problems is checked besides the counters because surplus records and devices that would not
    // start are noted only there.
    const bool met = tally.false_successes == 0 && tally.missed == 0 &&
                     tally.upgraded_twice == 0 && one_record_each && tally.problems.empty() &&
                     exit_code == 0;
    std::printf("%s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}

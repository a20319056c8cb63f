// qz-flash station as a production line runs it: its own process, slots where simulated
// devices appear (started and linked) and leave (stopped), judged by what each device holds
// and by the journal's records.
#include "protocol/frames.h"
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"
#include "tests/support/small_disk.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <fstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace flash_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Six full blocks of 1024 bytes and a tail of 100, so the last block is a partial one. kBlocks
// follows from it: 6244 / 1024 rounded up is 7. Change the two together, as tests compare
// data_blocks with kBlocks.
constexpr size_t kImageBytes = 6 * 1024 + 100;
constexpr uint64_t kBlocks = 7;

class Station : public GangFixture {
protected:
    void SetUp() override {
        GangFixture::SetUp();
        file_ = WriteFirmware("firmware.bin", kImageBytes);
        journal_ = Folder() + "/journal.jsonl";
    }

    // A device put into slot COM<kFirstCom + slot>: started and linked there.
    devsim::SimulatedDevice &Plug(int slot, devsim::DeviceOptions options = Quiet()) {
        // Held by pointer, so the references handed out stay valid when the vector grows. A device
        // stays here after Unplug too, which lets a test read its counters and image once its port
        // is gone.
        plugged_.push_back(std::make_unique<devsim::SimulatedDevice>(options));
        std::string error;
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this
        // method returns a reference.
        EXPECT_TRUE(plugged_.back()->Start(&error)) << error;
        // Linked only after it has started, so when the slot's name appears there is already a
        // running device behind it.
        EXPECT_TRUE(plugged_.back()->LinkAsCom(kFirstCom + slot, ports_.ports(), &error))
            << error;
        return *plugged_.back();
    }
    // Taken out: its port goes.
    static void Unplug(devsim::SimulatedDevice &device) { device.Stop(); }

    FlashProcess Start(std::vector<std::string> arguments) {
        // A test's own options go between these and the firmware file, which comes last on the
        // command line.
        std::vector<std::string> all = {"station", "--model", "QZ-Kite", "--log", journal_};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back(file_);
        return FlashProcess(FlashProgram(), all);
    }

    std::vector<json> Records() const {
        std::vector<json> records;
        const std::vector<uint8_t> bytes = ReadFile(journal_);
        for (const std::string &line : Lines(std::string(bytes.begin(), bytes.end()))) {
            // With exceptions off, a line that does not parse comes back as a discarded value and
            // fails the test through the check below. Since WaitForRecords polls through here
            // while the station runs, a half-written record would be caught as well.
            const json record = json::parse(line, nullptr, false);
            EXPECT_FALSE(record.is_discarded()) << "a whole line a record: " << line;
            records.push_back(record);
        }
        return records;
    }

    // Waits for the journal to hold `count` records; returns them.
    std::vector<json> WaitForRecords(size_t count, std::chrono::milliseconds limit = 10s) const {
        // Returns as soon as there are enough records, or whatever is there when the limit passes.
        // Callers therefore assert the size before they index, and a test that no further record
        // comes has to sleep and read again.
        const auto until = std::chrono::steady_clock::now() + limit;
        std::vector<json> records = Records();
        while (records.size() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
            records = Records();
        }
        return records;
    }

    // The base class's name is spelled out because this method hides the base's Expected; an
    // unqualified call with two arguments would not compile.
    std::vector<uint8_t> Expected() const { return GangFixture::Expected(file_, 1024); }

    std::string file_, journal_;
    std::vector<std::unique_ptr<devsim::SimulatedDevice>> plugged_;
};

// The tests expect two different endings from this: exit code 0 from a station with no attempt
// under way, and 128 plus the signal from one stopped in the middle of an attempt.
FlashRun StopStation(FlashProcess &process, int signal = SIGINT) {
    process.Signal(signal);
    return process.Finish(10s);
}

TEST_F(Station, ADeviceThatAppearsIsUpgradedOnceAndTheNextOneToo) {
    FlashProcess station = Start({"-p", Com(0), "--station", "line-3"});
    ASSERT_TRUE(station.started());
    devsim::SimulatedDevice &first = Plug(0);

    std::vector<json> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(first.Image(), Expected()) << "judged by the device's memory";
    EXPECT_EQ(first.GetCounters().run, 1u);
    const json &record = records[0];
    EXPECT_EQ(record["result"], "upgraded");
    EXPECT_EQ(record["exit"], 0);
    EXPECT_EQ(record["slot"], Com(0));
    EXPECT_EQ(record["port"], Com(0));
    EXPECT_EQ(record["station"], "line-3");
    EXPECT_EQ(record["model"], "QZ-Kite");
    EXPECT_EQ(record["device_version"], "1.05");
    EXPECT_EQ(record["file_size"], kImageBytes);
    EXPECT_EQ(record["block_size"], 1024);
    EXPECT_EQ(record["attempt"].get<std::string>().size(), 36u);

    // It stays: it is not upgraded again.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(Records().size(), 1u);
    // The device counts blocks as they arrive, so an eighth one would betray a second attempt that
    // had begun but not yet ended. The number of records alone would miss that.
    EXPECT_EQ(first.GetCounters().data_blocks, kBlocks);

    // It leaves, and another comes, announcing itself as it powers up.
    Unplug(first);
    // The slot stands empty for a moment here. AFailingDeviceIsRecordedAndTheNextOneUpgraded swaps
    // its devices without a pause, so both kinds of change are covered.
    std::this_thread::sleep_for(400ms);
    devsim::DeviceOptions announcing = Quiet();
    // This device gives the station two reasons to begin, its appearance and its announcement.
    // Together they must lead to one attempt: 7 blocks, where answering both would give 14.
    announcing.announce_at_start = true;
    devsim::SimulatedDevice &second = Plug(0, announcing);
    records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(second.Image(), Expected());
    EXPECT_NE(records[1]["attempt"], records[0]["attempt"]);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(second.GetCounters().data_blocks, kBlocks) << "its announcement was answered once";
    EXPECT_EQ(Records().size(), 2u);

    const FlashRun run = StopStation(station);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("共 2 次升级：2 个成功，0 个未成功（退出码 0）"), std::string::npos)
        << run.out;
}

// The port never goes away in this test, so the device's announcement is the only sign that a new
// upgrade is due.
TEST_F(Station, ADeviceAnnouncingItselfOnAFixedAdapterIsUpgradedAgain) {
    devsim::SimulatedDevice &fixture = Plug(0); // there before the station starts
    FlashProcess station = Start({"-p", Com(0)});
    // The announcement below must wait for this record, or it would fall into the first attempt
    // instead of following it.
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    EXPECT_EQ(fixture.GetCounters().data_blocks, kBlocks);

    fixture.Announce(); // the next device, behind the same adapter
    const std::vector<json> records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["result"], "upgraded");
    // Counters add up over the life of the simulated device, and both attempts went to the same
    // one: 2 * 7 = 14 blocks and two run commands.
    EXPECT_EQ(fixture.GetCounters().data_blocks, 2 * kBlocks);
    EXPECT_EQ(fixture.GetCounters().run, 2u);
    EXPECT_EQ(fixture.Image(), Expected());
    EXPECT_EQ(StopStation(station).exit_code, 0);
}

TEST_F(Station, AFailingDeviceIsRecordedAndTheNextOneUpgraded) {
    FlashProcess station = Start({"-p", Com(0)});
    devsim::DeviceOptions miswriting = Quiet();
    // The device spoils what it stores for this block, and the transfer itself is not what fails:
    // the expected result is image-check-failed, not transfer-failed.
    miswriting.faults.miswrite_blocks = {3};
    devsim::SimulatedDevice &bad = Plug(0, miswriting);
    std::vector<json> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "image-check-failed");
    EXPECT_EQ(records[0]["exit"], 6);
    EXPECT_FALSE(ToldToClose(bad)) << "a bad image is never taken";

    Unplug(bad);
    devsim::SimulatedDevice &good = Plug(0);
    records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["result"], "upgraded");
    EXPECT_EQ(good.Image(), Expected());
    const FlashRun run = StopStation(station);
    // A failed attempt does not make the station fail. Its exit code tells how the station itself
    // ended, while the attempt's own code, 6, is in the record.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("共 2 次升级：1 个成功，1 个未成功"), std::string::npos) << run.out;
}

TEST_F(Station, APortLostMidwayIsRecordedAndTheSlotWaitsForItsReturn) {
    FlashProcess station = Start({"-p", Com(0), "-b", "115200"});
    devsim::DeviceOptions paced = Quiet();
    paced.baud = 115200; // about a tenth of a second a block
    devsim::SimulatedDevice &device = Plug(0, paced);
    // Waiting for a count of commands, not for a time, puts the loss inside the transfer on a slow
    // machine too. Four commands carry at most four of the seven blocks, so at least three are
    // still to come.
    ASSERT_TRUE(device.WaitForCommandCount(4, 10s));
    device.Vanish();
    std::vector<json> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "transfer-failed");
    EXPECT_EQ(records[0]["exit"], 5);
    EXPECT_FALSE(ToldToClose(device));

    // The same device returning counts as a new arrival: the slot makes a second attempt with a
    // record of its own, and the image has to be complete after it.
    ASSERT_TRUE(device.Reappear());
    records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["result"], "upgraded");
    EXPECT_EQ(device.Image(), Expected());
    EXPECT_EQ(StopStation(station).exit_code, 0);
}

TEST_F(Station, TwoSlotsTakeTheirDevicesAtOnceAndRefuseAWrongModel) {
    FlashProcess station = Start({"-p", Com(0), "-p", Com(1), "-p", Com(2), "--json"});
    devsim::SimulatedDevice &kite = Plug(0);
    devsim::DeviceOptions heron = Quiet();
    heron.model_code = 41;
    devsim::SimulatedDevice &wrong = Plug(1, heron);
    devsim::DeviceOptions unknown = Quiet();
    unknown.model_code = 77;
    devsim::SimulatedDevice &odd = Plug(2, unknown);

    const std::vector<json> records = WaitForRecords(3);
    ASSERT_EQ(records.size(), 3u);
    // The three attempts run side by side, so the order of their records is not fixed and they are
    // looked up by slot. If a slot had no record, the lookup would give a null value and the
    // comparison would fail without a crash.
    std::map<std::string, json> by_slot;
    for (const json &record : records)
        by_slot[record["slot"]] = record;
    EXPECT_EQ(by_slot[Com(0)]["result"], "upgraded");
    EXPECT_EQ(kite.Image(), Expected());
    EXPECT_EQ(by_slot[Com(1)]["result"], "wrong-model");
    EXPECT_EQ(by_slot[Com(1)]["exit"], 9);
    EXPECT_EQ(by_slot[Com(1)]["model"], "QZ-Heron");
    // The model is checked before the transfer, so a refused device keeps the image it had.
    EXPECT_EQ(wrong.GetCounters().data_blocks, 0u) << "nothing written";
    // A model code this tool does not know is written down, and the upgrade goes on.
    EXPECT_EQ(by_slot[Com(2)]["result"], "upgraded");
    EXPECT_EQ(by_slot[Com(2)]["model"], "QZ-Unknow(77)");
    EXPECT_EQ(odd.Image(), Expected());

    const FlashRun run = StopStation(station);
    EXPECT_EQ(run.exit_code, 0);
    size_t results = 0;
    for (const std::string &line : Lines(run.out)) {
        // This parse throws on anything that is not JSON, so the loop also checks that with --json
        // nothing but events reaches standard output; text for people would fail the test.
        const json event = json::parse(line);
        if (event["event"] == "result") {
            ++results;
            // The event and the journal's record carry the same attempt id, by which a reader of
            // one can find the other.
            EXPECT_EQ(event["attempt"], by_slot[event["slot"]]["attempt"]);
        }
    }
    EXPECT_EQ(results, 3u);
}

TEST_F(Station, CtrlCMidwayRecordsTheAttemptAsInterrupted) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Each pass begins without a journal, so the single record expected below is from this
        // signal. Without this the SIGTERM pass would find the SIGINT record as well.
        std::remove(journal_.c_str());
        FlashProcess station = Start({"-p", Com(0), "-b", "115200"});
        devsim::DeviceOptions paced = Quiet();
        paced.baud = 115200;
        devsim::SimulatedDevice &device = Plug(0, paced);
        ASSERT_TRUE(device.WaitForCommandCount(4, 10s));
        const FlashRun run = StopStation(station, signal);
        // SIGINT is 2 and SIGTERM is 15, which gives 130 and 143, the way a shell reports a
        // process ended by a signal. The record's exit field has to hold the same number.
        EXPECT_EQ(run.exit_code, 128 + signal) << run.out << run.err;
        // Read once, without waiting: the process has ended, so the record must already be there.
        const std::vector<json> records = Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["result"], "interrupted");
        EXPECT_EQ(records[0]["exit"], 128 + signal);
        // Bytes sent just before the station ended may still be on their way, so the device gets
        // time to read them before it is asked what it was told.
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(ToldToClose(device)) << "never told to take a partial image";
        Unplug(device);
    }
}

TEST_F(Station, AKilledStationKeepsTheRecordsOfFinishedAttempts) {
    FlashProcess station = Start({"-p", Com(0), "-p", Com(1), "-b", "115200"});
    Plug(0);
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    devsim::DeviceOptions paced = Quiet();
    paced.baud = 115200;
    devsim::SimulatedDevice &midway = Plug(1, paced);
    ASSERT_TRUE(midway.WaitForCommandCount(4, 10s));
    // SIGKILL cannot be caught, so the station gets no chance to write anything on its way out.
    // Only a record appended when its attempt ended can be found afterwards, and the attempt cut
    // short in slot 1 leaves none.
    station.Signal(SIGKILL);
    station.Finish(5s);
    const std::vector<json> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "upgraded");
    EXPECT_EQ(records[0]["slot"], Com(0));
}

TEST_F(Station, AJournalThatCannotBeWrittenStopsNewAttempts) {
    Plug(0);
    // One that cannot even be opened: the station does not start, and touches no device.
    const std::string not_a_folder = file_ + "/journal.jsonl";
    // The journal's path runs through the firmware file as if it were a folder. Opening it fails
    // for every user, root included, which a folder with its permissions taken away would not
    // ensure.
    FlashRun refused = RunFlash({"station", "-p", Com(0), "--model", "QZ-Kite", "--log",
                                 not_a_folder, file_});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find(not_a_folder), std::string::npos) << refused.err;
    EXPECT_EQ(plugged_[0]->GetCounters().good_frames, 0u);

    // One that fails when written (the file may grow no further): the attempt that ended is
    // told, and none starts after it.
    const std::string full = Folder() + "/full.jsonl";
    // Exactly 1024 bytes: 8 characters before the padding, 1013 of padding, then the closing
    // quote, the brace and the newline. The temporary stream closes at the end of the statement,
    // so the file is complete before the station starts.
    std::ofstream(full) << "{\"pad\":\"" << std::string(1024 - 11, 'x') << "\"}\n";
    // In bash, ulimit -f counts in units of 1024 bytes, so the journal is already at its limit and
    // any append fails. Exceeding the limit also raises SIGXFSZ, which would end the process;
    // ignoring it, a setting that survives exec, turns it into an error from the write. With exec
    // the station takes the shell's place and gets the test's signals itself.
    FlashProcess station("/bin/bash",
                         {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", FlashProgram(),
                          "station", "-p", Com(0), "-p", Com(1), "--model", "QZ-Kite", "--log",
                          full, file_});
    // The run command comes at the end of an attempt. The pause after it gives the append time to
    // fail before the next device is plugged in.
    ASSERT_TRUE(plugged_[0]->WaitForCommand(CMD_RUN, 10s));
    std::this_thread::sleep_for(500ms);
    // Slot 1 has had no trouble of its own, so a device left alone there shows that the journal's
    // failure holds back the whole station and not just the slot that met it.
    devsim::SimulatedDevice &later = Plug(1);
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(later.GetCounters().good_frames, 0u) << "no attempt without its record";
    const FlashRun run = StopStation(station);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.out.find("记录无法写入"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("记录无法写入"), std::string::npos) << run.err;
    // The size is unchanged, so not even part of a record was added.
    EXPECT_EQ(ReadFile(full).size(), 1024u);
}

TEST_F(Station, OnATerminalEachSlotHasALineRedrawnInPlace) {
    // Built directly, because Start runs the station without a terminal and the drawing is meant
    // for one.
    FlashProcess station = FlashProcess::OnTerminal(
        {"station", "-p", Com(0), "-p", Com(1), "--model", "QZ-Kite", "--log", journal_, file_});
    devsim::SimulatedDevice &device = Plug(0);
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    EXPECT_EQ(device.Image(), Expected());
    std::this_thread::sleep_for(300ms); // a redraw after the ending
    const FlashRun run = StopStation(station);
    EXPECT_EQ(run.exit_code, 0);
    // ESC and [ open a terminal control sequence, such as those that move the cursor or clear a
    // line.
    EXPECT_NE(run.out.find("\x1b["), std::string::npos) << "drawn in place";
    // The finished attempt's line above the board, and each slot's line with its counts.
    EXPECT_NE(run.out.find(Com(0) + "：成功："), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("上次：成功  共1 成功1 失败0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("等待设备"), std::string::npos) << "the empty slot's line";
}

TEST_F(Station, ASlotNamedByAPathThatDoesNotExistYetTakesTheDeviceThatComesThere) {
    // A hub's physical port, as /dev/serial/by-path names it: no link until a device is in.
    const std::string hub_port = Folder() + "/by-path/pci-0000:00:14.0-usb-0:2.3:1.0-port0";
    FlashProcess station = Start({"-p", hub_port});
    // The path leads nowhere during this time, and the station has to wait for it instead of
    // ending with an error.
    std::this_thread::sleep_for(500ms);
    devsim::SimulatedDevice &device = Plug(0); // its COM number comes with it
    std::filesystem::create_directories(Folder() + "/by-path");
    // The link goes straight to the device and not through its COM link. The COM name exists by
    // now, so the station can still find it for the record.
    std::filesystem::create_symlink(device.SlavePath(), hub_port);

    const std::vector<json> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "upgraded");
    // The slot is written as it was given on the command line, the port as the COM name found for
    // the device behind it.
    EXPECT_EQ(records[0]["slot"], hub_port);
    EXPECT_EQ(records[0]["port"], Com(0));
    EXPECT_EQ(device.Image(), Expected());
    EXPECT_EQ(StopStation(station).exit_code, 0);
}

TEST_F(Station, TwoSlotsLeadingToOnePortAreRefused) {
    Plug(0);
    // One port under two spellings, its COM name and the path of the link in the ports folder. The
    // texts differ, so they can be told to be the same only by where they lead, and for that the
    // device has to be plugged in first.
    const FlashRun run = RunFlash({"station", "-p", Com(0), "-p",
                                   ports_.ports() + "/com" + std::to_string(kFirstCom),
                                   "--model", "QZ-Kite", "--log", journal_, file_});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("端口重复"), std::string::npos) << run.err;
}

// Every writer of a journal takes its turn on the journal's lock. While the test holds it, as
// another process's slow write would, the station's append waits as on a slow disk (an SD
// card, a busy drive), through the same call that would wait there.
class JournalTurn {
public:
    // Opening for reading is enough for flock, but it does not create the file, so the journal
    // must exist already. The call waits, without a limit, for any other holder to let go.
    explicit JournalTurn(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY)) {
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0) << path;
    }
    // Lets the lock go also when a failed ASSERT leaves the test early.
    ~JournalTurn() { Release(); }
    // Closing the descriptor gives up the lock. It may be called more than once: after the first
    // call fd_ is -1 and there is nothing left to close.
    void Release() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

TEST_F(Station, WhileOneSlotsRecordWaitsForTheDiskTheOtherSlotsBlocksFlow) {
    // Creates the journal empty, as JournalTurn opens it without creating it.
    std::ofstream(journal_).flush();
    FlashProcess station = Start({"-p", Com(0), "-p", Com(1)});
    devsim::DeviceOptions slow = Quiet();
    // Seven blocks at this speed take some seven seconds, long enough for the other slot to finish
    // a whole attempt meanwhile.
    slow.baud = 9600; // about a second a block
    devsim::SimulatedDevice &steady = Plug(1, slow);
    ASSERT_TRUE(steady.WaitForCommandCount(3, 10s));

    JournalTurn slow_disk(journal_);
    devsim::SimulatedDevice &quick = Plug(0);
    ASSERT_TRUE(quick.WaitForCommand(CMD_RUN, 10s)) << "its attempt ended; its record waits";
    // Counted from the moment the quick device's attempt is over. Two more blocks are asked for,
    // since a single one could have been on its way already.
    const uint64_t blocks = steady.GetCounters().data_blocks;
    const auto until = std::chrono::steady_clock::now() + 8s;
    while (steady.GetCounters().data_blocks < blocks + 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_GE(steady.GetCounters().data_blocks, blocks + 2) << "the other slot goes on meanwhile";
    // The lock is advisory, so the test can read the file while holding it.
    EXPECT_TRUE(Records().empty()) << "not on the disk yet";

    slow_disk.Release();
    std::vector<json> records = WaitForRecords(1);
    // At least one, because the slow slot may have finished as well by the time the journal is
    // read. The quick slot's append was already waiting, so its record comes first.
    ASSERT_GE(records.size(), 1u);
    EXPECT_EQ(records[0]["slot"], Com(0));
    EXPECT_EQ(records[0]["result"], "upgraded");
    records = WaitForRecords(2, 15s);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["slot"], Com(1));
    EXPECT_EQ(steady.Image(), Expected());
    EXPECT_EQ(StopStation(station).exit_code, 0);
}

// A station whose journal is on a disk that fills up, its JSON events in a file the test reads
// as they come.
class StationOnASmallDisk : public Station {
protected:
    void SetUp() override {
        // The base sets journal_ to a path in the test's folder, so it has to run before the path
        // is replaced below.
        Station::SetUp();
        // Where no such disk can be had, the skip returns from SetUp and gtest does not run the
        // test's body.
        if (!disk_.Unavailable().empty())
            GTEST_SKIP() << disk_.Unavailable();
        journal_ = disk_.Folder() + "/journal.jsonl";
        // The events go to the test's folder and not to the small disk, so they can still be
        // written when that one is full.
        events_ = Folder() + "/events.jsonl";
    }

    FlashProcess StartWithEvents(const std::vector<std::string> &slots) {
        // The shell sends standard output to the events file and then gives way to the station
        // through exec, so signals reach the station itself. Standard error is not redirected and
        // is still read from the finished run.
        std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\" >\"$EVENTS\"", FlashProgram(),
                                        "station", "--model", "QZ-Kite", "--log", journal_, "--json"};
        all.insert(all.end(), slots.begin(), slots.end());
        all.push_back(file_);
        return FlashProcess("/bin/bash", all, {"EVENTS=" + events_});
    }

    std::vector<json> Events(const std::string &kind) const {
        std::vector<json> events;
        const std::vector<uint8_t> bytes = ReadFile(events_);
        for (const std::string &line : Lines(std::string(bytes.begin(), bytes.end()))) {
            const json event = json::parse(line, nullptr, false);
            // Unlike in Records, a line that does not parse is passed over: the file is read while
            // it is being written, and an unfinished last line will be whole at a later read.
            if (!event.is_discarded() && event.value("event", "") == kind)
                events.push_back(event);
        }
        return events;
    }

    std::vector<json> WaitForEvents(const std::string &kind, size_t count) const {
        // Long enough for a device at 9600, whose seven blocks alone take about seven seconds.
        const auto until = std::chrono::steady_clock::now() + 20s;
        std::vector<json> events = Events(kind);
        while (events.size() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
            events = Events(kind);
        }
        return events;
    }

    qz_test::SmallDisk disk_{64 * 1024};
    std::string events_;
};

TEST_F(StationOnASmallDisk, AttemptsThatEndWhileTheDiskIsFullAreRecordedOnceThereIsRoom) {
    FlashProcess station = StartWithEvents({"-p", Com(0), "-p", Com(1)});
    devsim::DeviceOptions slow = Quiet();
    slow.baud = 9600; // about a second a block: still running when the other slot's append fails
    devsim::SimulatedDevice &steady = Plug(1, slow);
    ASSERT_TRUE(steady.WaitForCommandCount(3, 10s));
    // Filled once the slow attempt is running and before the quick one starts, so both end with no
    // room for their records.
    disk_.Fill();
    devsim::SimulatedDevice &quick = Plug(0);

    const std::vector<json> unrecorded = WaitForEvents("result", 2);
    ASSERT_EQ(unrecorded.size(), 2u) << "both attempts end";
    for (const json &event : unrecorded) {
        EXPECT_EQ(event["result"], "upgraded");
        // The result tells what happened to the device and the recorded field what happened to its
        // record: an upgrade stays a success when it could not be written down.
        EXPECT_EQ(event["recorded"], false) << event;
        EXPECT_NE(event.value("journal_error", "").find("No space left on device"),
                  std::string::npos)
            << event;
    }
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(quick.WaitForCommand(CMD_RUN, 5s));
    EXPECT_TRUE(steady.WaitForCommand(CMD_RUN, 5s)) << "the other slot's attempt ran to its end";

    // Nothing else is done to the station: it has to notice the room and write the held records
    // without a new device or a restart.
    disk_.Free();
    const std::vector<json> records = WaitForRecords(2, 10s);
    ASSERT_EQ(records.size(), 2u) << "each once, when there is room again";
    std::set<std::string> ids;
    for (const json &record : records)
        ids.insert(record["attempt"].get<std::string>());
    // Comparing sets leaves the order open. With two records in the journal, one attempt written
    // twice would leave a single id in the set and fail here.
    EXPECT_EQ(ids, (std::set<std::string>{unrecorded[0]["attempt"], unrecorded[1]["attempt"]}));
    EXPECT_EQ(WaitForEvents("recorded", 2).size(), 2u);
    EXPECT_EQ(WaitForEvents("resumed", 1).size(), 1u);
    const FlashRun run = StopStation(station);
    EXPECT_EQ(run.exit_code, 0) << "no record is missing\n" << run.err;
    // Read after the station has ended, so a second such event could not slip in later. Two
    // records were held, but only one event is expected.
    const std::vector<json> held = Events("held");
    ASSERT_EQ(held.size(), 1u) << "said once, for the first record held";
    EXPECT_NE(held[0].value("reason", "").find("No space left on device"), std::string::npos);
    EXPECT_TRUE(ids.count(held[0].value("attempt", ""))) << held[0];
    // The station's own lines (on stderr beside --json): each ending unrecorded, then each
    // record written late, by its id.
    for (const json &event : unrecorded) {
        const std::string slot = event["slot"], attempt = event["attempt"];
        EXPECT_NE(run.err.find(slot + "：成功："), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(slot + "：记录已补写，记录号 " + attempt), std::string::npos)
            << run.err;
    }
    EXPECT_NE(run.err.find("未记录："), std::string::npos) << run.err;
}

TEST_F(StationOnASmallDisk, RecordsStillHeldWhenTheStationEndsGoToStderrAndTheExitSaysSo) {
    FlashProcess station = StartWithEvents({"-p", Com(0)});
    // The disk stays full to the end of this test, so the record can never reach the journal.
    disk_.Fill();
    Plug(0);
    const std::vector<json> results = WaitForEvents("result", 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["recorded"], false);

    const FlashRun run = StopStation(station);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    std::vector<json> spilled;
    // Standard error carries lines for people as well, and the opening brace picks out the records
    // among them.
    for (const std::string &line : Lines(run.err))
        if (!line.empty() && line[0] == '{')
            spilled.push_back(json::parse(line));
    ASSERT_EQ(spilled.size(), 1u) << run.err;
    // The record that went to standard error has the id announced in the result event, so it can
    // still be matched to its attempt although the journal stays empty.
    EXPECT_EQ(spilled[0]["attempt"], results[0]["attempt"]);
    EXPECT_EQ(spilled[0]["result"], "upgraded");
    EXPECT_EQ(spilled[0]["slot"], Com(0));
    EXPECT_TRUE(Records().empty());
}

} // namespace
} // namespace flash_test

// What a station's slot holds on to: the device it is upgrading, whatever happens to the
// name it found it by; a port that does not open, which is no attempt; a model named late.
// The real qz-flash station over folders standing in for /dev and /sys, with simulated
// devices behind their nodes, judged by what each device holds and by the journal.
#include "records/journal.h"
#include "tests/flash/device_folders.h"
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <regex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace flash_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr size_t kImageBytes = 11 * 1024 + 100; // 12 blocks: at 115200 over a second on the line
const char kByPath[] = "pci-0000:00:14.0-usb-0:1.2:1.0-port0";

class StationSlots : public GangFixture {
protected:
    void SetUp() override {
        GangFixture::SetUp();
        folders_ = std::make_unique<DeviceFolders>(Folder());
        file_ = WriteFirmware("firmware.bin", kImageBytes);
        journal_ = Folder() + "/journal.jsonl";
        out_ = Folder() + "/station.out";
    }

    // A simulated device, started; at 115200 it takes about a tenth of a second a block.
    devsim::SimulatedDevice &Start(devsim::DeviceOptions options = Quiet()) {
        started_.push_back(std::make_unique<devsim::SimulatedDevice>(options));
        std::string error;
        EXPECT_TRUE(started_.back()->Start(&error)) << error;
        return *started_.back();
    }
    static devsim::DeviceOptions Paced() {
        devsim::DeviceOptions options = Quiet();
        options.baud = 115200;
        return options;
    }

    // The station on the folders, its people's output going to a file that the test reads
    // while it runs.
    FlashProcess Station(const std::vector<std::string> &arguments) const {
        std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" >\"$QZ_TEST_OUT\"",
                                          FlashProgram(), "station", "--model", "QZ-Kite",
                                          "-b", "115200", "--log", journal_};
        words.insert(words.end(), arguments.begin(), arguments.end());
        words.push_back(file_);
        std::vector<std::string> environment = folders_->Environment();
        environment.push_back("QZ_TEST_OUT=" + out_);
        return FlashProcess("/bin/bash", words, environment);
    }

    std::string Output() const {
        const std::vector<uint8_t> bytes = ReadFile(out_);
        return std::string(bytes.begin(), bytes.end());
    }
    bool WaitForOutput(const std::string &text) const {
        return WaitFor([&] { return Output().find(text) != std::string::npos; });
    }

    std::vector<AttemptRecord> Records() const {
        std::string error;
        return ReadJournal(journal_, &error, nullptr);
    }
    std::vector<AttemptRecord> WaitForRecords(size_t count) const {
        WaitFor([&] { return Records().size() >= count; });
        return Records();
    }

    static bool WaitFor(const std::function<bool()> &done,
                        std::chrono::milliseconds limit = 15s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    static bool WaitForBlocks(const devsim::SimulatedDevice &device, uint64_t blocks) {
        return WaitFor([&] { return device.GetCounters().data_blocks >= blocks; });
    }

    std::vector<uint8_t> Expected() const { return GangFixture::Expected(file_, 1024); }
    static std::string DeviceOf(const devsim::SimulatedDevice &device) {
        return fs::canonical(device.SlavePath()).string();
    }

    std::unique_ptr<DeviceFolders> folders_;
    std::vector<std::unique_ptr<devsim::SimulatedDevice>> started_;
    std::string file_, journal_, out_;
};

FlashRun StopStation(FlashProcess &station) {
    station.Signal(SIGINT);
    return station.Finish(10s);
}

TEST_F(StationSlots, ABusySlotKeepsItsDeviceWhenItsNumberPassesToAnother) {
    // By the numbering rule: ttyUSB0 COM1, ttyUSB1 COM2, ttyACM0 COM3, ttyACM1 COM4.
    devsim::SimulatedDevice &elsewhere = Start();
    devsim::SimulatedDevice &device = Start(Paced());
    devsim::SimulatedDevice &acm0 = Start();
    devsim::SimulatedDevice &acm1 = Start();
    folders_->AddNode("ttyUSB0", elsewhere.SlavePath());
    folders_->AddNode("ttyUSB1", device.SlavePath());
    folders_->AddNode("ttyACM0", acm0.SlavePath());
    folders_->AddNode("ttyACM1", acm1.SlavePath());
    const fs::path by_path = folders_->dev() / "serial/by-path" / kByPath;
    DeviceFolders::Link(by_path, "../../ttyUSB1");

    FlashProcess station = Station({"-p", "COM2"});
    ASSERT_TRUE(WaitForBlocks(device, 2));
    // Unplugged elsewhere on the hub: the ttyUSB family now counts none, and COM2 is ttyACM1.
    fs::remove(folders_->dev() / "ttyUSB0");
    elsewhere.Stop();

    std::vector<AttemptRecord> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, "upgraded") << records[0].reason;
    EXPECT_EQ(records[0].device_path, DeviceOf(device));
    EXPECT_EQ(records[0].port, "COM2");
    EXPECT_EQ(device.Image(), Expected());
    EXPECT_EQ(device.GetCounters().run, 1u);
    // While it stays, the slot is its: the device that took the number is not touched.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(acm1.GetCounters().good_frames, 0u);
    EXPECT_EQ(Records().size(), 1u);

    // Once it is gone, the name finds the next device.
    fs::remove(folders_->dev() / "ttyUSB1");
    device.Stop();
    records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].result, "upgraded");
    EXPECT_EQ(records[1].device_path, DeviceOf(acm1));
    EXPECT_EQ(acm1.Image(), Expected());
    EXPECT_EQ(acm0.GetCounters().good_frames, 0u);

    const FlashRun run = StopStation(station);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Warned at the start, with the name that stays put.
    EXPECT_NE(run.err.find("COM2 的编号随其他串口的插拔而变"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(by_path.string()), std::string::npos) << run.err;
}

TEST_F(StationSlots, AUsbSlotSaysWhenItsPatternMatchesSeveralAndKeepsTheAdapterItHolds) {
    devsim::SimulatedDevice &first = Start(Paced());
    devsim::SimulatedDevice &second = Start();
    folders_->AddUsbAdapter("ttyUSB0", "1-1", "A1", first.SlavePath());
    folders_->AddUsbAdapter("ttyACM0", "1-2", "B2", second.SlavePath());

    // Two adapters match at the start: the slot says so, naming both, and opens neither.
    FlashProcess station = Station({"-p", "usb:0403:6001"});
    ASSERT_TRUE(WaitForOutput("匹配多个设备")) << Output() << StopStation(station).err;
    EXPECT_NE(Output().find("usb:0403:6001:A1"), std::string::npos) << Output();
    EXPECT_NE(Output().find("usb:0403:6001:B2"), std::string::npos) << Output();
    EXPECT_EQ(first.GetCounters().good_frames + second.GetCounters().good_frames, 0u);

    // One is pulled out: the other is the slot's. The second comes back mid-upgrade.
    folders_->Unplug("ttyACM0");
    ASSERT_TRUE(WaitForBlocks(first, 2));
    folders_->AddUsbAdapter("ttyACM0", "1-2", "B2", second.SlavePath());
    std::vector<AttemptRecord> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, "upgraded") << records[0].reason;
    EXPECT_EQ(records[0].usb_serial, "A1");
    EXPECT_EQ(first.Image(), Expected());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(second.GetCounters().good_frames, 0u) << "the slot holds the first one";

    // The first one leaves: the pattern now matches one adapter alone.
    folders_->Unplug("ttyUSB0");
    first.Stop();
    records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].result, "upgraded") << records[1].reason;
    EXPECT_EQ(records[1].usb_serial, "B2");
    EXPECT_EQ(second.Image(), Expected());
    EXPECT_EQ(StopStation(station).exit_code, 0);
}

TEST_F(StationSlots, APortThatDoesNotOpenIsNoAttemptAndItsDeviceIsServedOnceItOpens) {
    devsim::SimulatedDevice &device = Device(AddDevice());
    // Another program holds the port, as this tool's own lock says.
    const int holder = open(device.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    FlashProcess station = Station({"-p", Com(0)});
    ASSERT_TRUE(WaitForOutput(Com(0) + "：open fail：")) << Output() << StopStation(station).err;
    EXPECT_TRUE(Records().empty()) << Records().front().result;
    EXPECT_EQ(device.GetCounters().good_frames, 0u);

    close(holder);
    const std::vector<AttemptRecord> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, "upgraded") << records[0].reason;
    EXPECT_EQ(device.Image(), Expected());
    const FlashRun run = StopStation(station);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(Output().find("共 1 次升级：1 个成功，0 个未成功"), std::string::npos) << Output();
}

// A device that names another model after its answer's time, while its blocks go out.
struct LateModel {
    const char *name;
    uint8_t first_model;   // the model code its answers give at first; 0: it could not tell
    uint32_t first_delay;  // its first answer's delay, ms
    uint64_t after_blocks; // 0: its own late answer; else it names QZ-Heron, unasked, then
};

void PrintTo(const LateModel &row, std::ostream *out) {
    *out << row.name;
}

const LateModel kLateModels[] = {
    {"AfterTheQuestionTime", 41, 3000, 0},
    {"AfterThreeBlocks", 0, 0, 3},
};

class LateModelAnswer : public StationSlots, public ::testing::WithParamInterface<LateModel> {};

TEST_P(LateModelAnswer, StopsTheAttemptAndTheRecordSaysHowManyBlocksWereWritten) {
    const LateModel &c = GetParam();
    devsim::DeviceOptions options = Paced();
    options.model_code = c.first_model;
    options.faults.reply_delay_ms = c.first_delay;
    devsim::SimulatedDevice &device = Device(AddDevice(options));
    FlashProcess station = Station({"-p", Com(0)});
    if (c.after_blocks == 0) {
        ASSERT_TRUE(WaitFor([&] { return device.GetCounters().replies_sent >= 1; }));
        device.SetFaults({}); // only the first answer was late
    } else {
        ASSERT_TRUE(WaitForBlocks(device, c.after_blocks));
        device.SetVersion(41, 105);
        device.AnswerVersion();
    }

    const std::vector<AttemptRecord> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    const AttemptRecord &record = records[0];
    EXPECT_EQ(record.result, "wrong-model") << record.reason;
    EXPECT_EQ(record.exit, 9);
    EXPECT_EQ(record.model, "QZ-Heron");
    EXPECT_FALSE(ToldToClose(device)) << "never told to take the image";
    // The blocks the device acknowledged; one more may have been on its way.
    const uint64_t stored = device.GetCounters().data_blocks;
    std::smatch written;
    ASSERT_TRUE(std::regex_search(record.reason, written, std::regex("已写入 (\\d+) 块")))
        << record.reason;
    const uint64_t said = std::stoull(written[1]);
    EXPECT_GE(said, c.after_blocks);
    EXPECT_TRUE(stored == said || stored == said + 1) << stored << " " << record.reason;
    EXPECT_EQ(StopStation(station).exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Late, LateModelAnswer, ::testing::ValuesIn(kLateModels),
                         [](const ::testing::TestParamInfo<LateModel> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace flash_test

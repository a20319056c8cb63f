// Whole upgrades as a user runs them: the real window on the offscreen platform with its real
// timers, its port opened from the port list on a pseudo-terminal, the simulated device at
// the other end. The device must end up holding exactly the file's bytes (and the zero fill
// of the last block), receive the closing command once, and then the command to run.
#include "app/window_image.h"
#include "protocol/frames.h"
#include "tests/support/port_dir.h"
#include "tests/support/run_program.h"
#include "tools/demo/window_driver.h"
#include "tools/devsim/simulated_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <set>

namespace {

using namespace std::chrono_literals;

constexpr int kCom = 9;
const char kSuccess[] = "固件程序升级成功！\r\n已成功运行程序！\r\n如需再次连接请先断电！";
constexpr int kModelKite = 8;  // 1024-byte blocks
constexpr int kModelEgret = 4; // 2048-byte blocks

std::string AcknowledgedText(int block, int count) {
    char text[128];
    std::snprintf(text, sizeof text, "第%d块数据发送成功！共%d块", block, count);
    return text;
}

std::vector<uint8_t> Firmware(size_t length) {
    std::vector<uint8_t> image(length);
    for (size_t i = 0; i < length; ++i)
        image[i] = static_cast<uint8_t>(0x80 ^ (i * 13 + i / 509));
    return image;
}

class Upgrade : public ::testing::Test {
protected:
    // The device is linked before the window starts, so the port list offers it.
    void Begin(int model_row, const devsim::FaultOptions &faults = {}) {
        ASSERT_TRUE(ports_.ok());
        devsim::DeviceOptions options;
        options.announce_at_start = false;
        options.faults = faults;
        device_ = std::make_unique<devsim::SimulatedDevice>(options);
        std::string error;
        ASSERT_TRUE(device_->LinkAsCom(kCom, ports_.ports(), &error)) << error;
        ASSERT_TRUE(device_->Start(&error)) << error;

        ASSERT_TRUE(driver_.Create());
        ASSERT_TRUE(driver_.SelectPort(kCom));
        driver_.SelectModel(model_row);
        ASSERT_TRUE(driver_.OpenPort());
    }

    void ChooseImage(const std::vector<uint8_t> &image) {
        const std::string path = ports_.config_home() + "/firmware.bin";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        driver_.ChooseFile(path);
        ASSERT_EQ(WindowImage.length, image.size());
    }

    bool Succeeded() { return driver_.Status() == kSuccess && device_->GetCounters().run > 0; }

    // What the device holds when it received the image whole: the bytes, zeros to the end
    // of the last block.
    static std::vector<uint8_t> Padded(std::vector<uint8_t> image, size_t block_size) {
        image.resize((image.size() + block_size - 1) / block_size * block_size, 0);
        return image;
    }

    std::vector<std::string> BlockTexts() const {
        std::vector<std::string> texts;
        for (const std::string &text : driver_.StatusHistory())
            if (text.rfind("第", 0) == 0)
                texts.push_back(text);
        return texts;
    }

    void TearDown() override { EXPECT_TRUE(driver_.MessageBoxes().empty()); }

    qz_test::PortDir ports_;
    std::unique_ptr<devsim::SimulatedDevice> device_;
    qz_demo::WindowDriver driver_;
};

struct UpgradeCase {
    const char *name;
    int model_row;
    size_t block_size;
    size_t length;
    std::set<uint32_t> lost_acks;  // acknowledgements the device loses, counted from 1
    std::vector<uint8_t> received; // block numbers in the order the device takes them
};

// clang-format off
const UpgradeCase kUpgrades[] = {
    {"In1024ByteBlocks", kModelKite, 1024, 5000, {}, {0x20, 0x21, 0x22, 0x23, 0x24}},
    {"In2048ByteBlocks", kModelEgret, 2048, 5000, {}, {0x10, 0x11, 0x12}},
    {"In1024ByteBlocksOneAckLost", kModelKite, 1024, 5000, {2},
     {0x20, 0x21, 0x21, 0x22, 0x23, 0x24}},
    {"In2048ByteBlocksLastBlockAckLost", kModelEgret, 2048, 5000, {3},
     {0x10, 0x11, 0x12, 0x12}},
};
// clang-format on

class WholeUpgrade : public Upgrade, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(WholeUpgrade, DeviceHoldsExactlyTheFileAndIsToldToRunIt) {
    const UpgradeCase &row = GetParam();
    devsim::FaultOptions faults;
    faults.drop_acks = row.lost_acks;
    Begin(row.model_row, faults);
    const std::vector<uint8_t> image = Firmware(row.length);
    ChooseImage(image);
    ASSERT_EQ(WindowImage.block_size, row.block_size);

    driver_.Click(IDC_BTN_START);
    // A lost acknowledgement costs one time-out of about 2 s.
    ASSERT_TRUE(driver_.RunUntil([&] { return Succeeded(); }, 60s)) << driver_.Status();

    EXPECT_EQ(device_->Image(), Padded(image, row.block_size));

    std::vector<uint8_t> numbers;
    std::vector<uint8_t> after_blocks;
    for (const devsim::ReceivedCommand &command : device_->Commands()) {
        if (command.code == CMD_DATA_BLOCK) {
            EXPECT_TRUE(after_blocks.empty()) << "a block after the closing command";
            EXPECT_EQ(command.data_size, row.block_size);
            numbers.push_back(command.block_number);
        } else {
            after_blocks.push_back(command.code);
        }
    }
    EXPECT_EQ(numbers, row.received);
    // The device's CRC of the image is checked before it is told to take it.
    EXPECT_EQ(after_blocks, (std::vector<uint8_t>{CMD_VERIFY, CMD_UPGRADE_VERSION, CMD_RUN}));

    const int count = static_cast<int>((row.length + row.block_size - 1) / row.block_size);
    std::vector<std::string> counted;
    for (int block = 1; block <= count; ++block)
        counted.push_back(AcknowledgedText(block, count));
    EXPECT_EQ(BlockTexts(), counted);
    EXPECT_EQ(driver_.StatusHistory().back(), kSuccess);
}

INSTANTIATE_TEST_SUITE_P(Devices, WholeUpgrade, ::testing::ValuesIn(kUpgrades),
                         [](const ::testing::TestParamInfo<UpgradeCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Upgrade, LostConfirmationShowsNoSuccessUntilTheDeviceConfirms) {
    devsim::FaultOptions faults;
    faults.drop_acks = {4}; // three blocks' acknowledgements, then the confirmation
    Begin(kModelKite, faults);
    const std::vector<uint8_t> image = Firmware(2500);
    ChooseImage(image);

    driver_.Click(IDC_BTN_START);
    ASSERT_TRUE(driver_.RunUntil([&] { return device_->GetCounters().acks_dropped == 1; }, 30s));
    // The confirmation never left the device: whatever the window still had to read has
    // been read once the next exchange, the version query, has come back.
    driver_.Click(IDC_BTN_READ_VERSION);
    ASSERT_TRUE(driver_.WaitForStatus("QZ-", 10s));
    for (const std::string &text : driver_.StatusHistory())
        EXPECT_NE(text, kSuccess);
    EXPECT_EQ(device_->GetCounters().run, 0u);

    // The hidden "升级版本号" button asks again; this time the device confirms.
    driver_.Click(IDC_BTN_UPGRADE_VERSION);
    ASSERT_TRUE(driver_.RunUntil([&] { return Succeeded(); }, 10s));
    EXPECT_EQ(device_->Image(), Padded(image, 1024));
    EXPECT_EQ(device_->GetCounters().upgrade_version, 2u);
    EXPECT_EQ(device_->GetCounters().run, 1u);
}

} // namespace

namespace {

// The commands the device received between the restarted run's first block and its last:
// a closing command or a run command among them would have finished a half-written image.
std::vector<uint8_t> ClosingsAmongTheRestartedBlocks(const std::vector<devsim::ReceivedCommand> &log) {
    size_t first_closing = log.size();
    for (size_t i = 0; i < log.size() && first_closing == log.size(); ++i)
        if (log[i].code == CMD_UPGRADE_VERSION)
            first_closing = i;
    size_t last_block = 0;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].code == CMD_DATA_BLOCK)
            last_block = i;
    std::vector<uint8_t> closings;
    for (size_t i = first_closing + 1; i < last_block; ++i)
        if (log[i].code == CMD_UPGRADE_VERSION || log[i].code == CMD_RUN)
            closings.push_back(log[i].code);
    return closings;
}

} // namespace

// 开始升级 pressed again while the device's confirmation of the closing command is still on
// its way: that confirmation belongs to the run cut short, and must neither show success nor
// tell the device to run while the new run's blocks are going in.
TEST_F(Upgrade, RestartWhileTheConfirmationIsHeldBackNeverRunsAPartialImage) {
    devsim::FaultOptions late;
    late.reply_delay_ms = 1500;
    Begin(kModelKite, late);
    const std::vector<uint8_t> image = Firmware(2500);
    ChooseImage(image);
    driver_.Click(IDC_BTN_START);
    ASSERT_TRUE(driver_.RunUntil(
        [&] {
            for (const devsim::ReceivedCommand &command : device_->Commands())
                if (command.code == CMD_UPGRADE_VERSION)
                    return true;
            return false;
        },
        30s))
        << "the first run never reached its closing";
    driver_.Click(IDC_BTN_START); // the confirmation is still held back by the device

    ASSERT_TRUE(driver_.RunUntil([&] { return Succeeded(); }, 60s)) << driver_.Status();
    EXPECT_TRUE(ClosingsAmongTheRestartedBlocks(device_->Commands()).empty());
    EXPECT_EQ(device_->GetCounters().run, 1u) << "told to run more than once";
    std::vector<uint8_t> held = device_->Image();
    held.resize(Padded(image, 1024).size());
    EXPECT_EQ(held, Padded(image, 1024));
}

namespace {

// Intel HEX and S-record files that srec_cat writes from an image with a run of zeros left
// out as a gap: the device must end up holding that image, zero fill and all, as from the .bin.
struct RecordUpgrade {
    const char *name;
    const char *file;
    const char *srec_cat_format;
    int model_row;
    size_t block_size;
    const char *shown_format;
};

void PrintTo(const RecordUpgrade &row, std::ostream *out) {
    *out << row.name;
}

const RecordUpgrade kRecordUpgrades[] = {
    {"IntelHexIn1024ByteBlocks", "fw.hex", "-intel", kModelKite, 1024, "Intel HEX"},
    {"SRecordIn2048ByteBlocks", "fw.s19", "-motorola", kModelEgret, 2048, "S-record"},
};

class RecordFileUpgrade : public Upgrade, public ::testing::WithParamInterface<RecordUpgrade> {};

TEST_P(RecordFileUpgrade, LeavesTheDeviceHoldingTheImageItsRecordsMake) {
    const RecordUpgrade &row = GetParam();
    Begin(row.model_row);
    std::vector<uint8_t> image = Firmware(5000);
    std::fill(image.begin() + 1000, image.begin() + 4000, 0);
    const std::string bin = ports_.config_home() + "/fw.bin";
    std::ofstream(bin, std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::string file = ports_.config_home() + "/" + row.file;
    const std::vector<std::string> write = {"srec_cat", bin,      "-binary", "-unfill",
                                            "0x00",     "16",     "-offset", "0x8000",
                                            "-o",       file,     row.srec_cat_format};
    ASSERT_EQ(qz_test::RunProgram(write), 0) << qz_test::CommandText(write);

    driver_.ChooseFile(file);
    ASSERT_EQ(driver_.Status(), "文件名：" + file + "，" + row.shown_format +
                                    " 映像长度：" + std::to_string(image.size()));
    driver_.Click(IDC_BTN_START);
    ASSERT_TRUE(driver_.RunUntil([&] { return Succeeded(); }, 60s)) << driver_.Status();

    EXPECT_EQ(device_->Image(), Padded(image, row.block_size));
}

INSTANTIATE_TEST_SUITE_P(Files, RecordFileUpgrade, ::testing::ValuesIn(kRecordUpgrades),
                         [](const ::testing::TestParamInfo<RecordUpgrade> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

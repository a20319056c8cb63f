// Whole upgrades from an Intel HEX and an S-record file through the real window on the
// offscreen platform, against the simulated device: srec_cat writes the files from an image
// with a run of zeros left out as a gap, and the device must end up holding that image, zero
// fill and all, as it would from the .bin.
#include "app/window_image.h"
#include "tests/support/port_dir.h"
#include "tests/support/run_program.h"
#include "tools/demo/window_driver.h"
#include "tools/devsim/simulated_device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

namespace {

using namespace std::chrono_literals;

constexpr int kCom = 9;
const char kSuccess[] = "固件程序升级成功！\r\n已成功运行程序！\r\n如需再次连接请先断电！";

// Bytes with no zero among them but one run of 3000, which the files leave out.
std::vector<uint8_t> ImageWithAGap(size_t length) {
    std::vector<uint8_t> image(length);
    for (size_t i = 0; i < length; ++i)
        image[i] = i >= 1000 && i < 4000 ? 0 : static_cast<uint8_t>(i * 7 % 251 + 1);
    return image;
}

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

const RecordUpgrade kUpgrades[] = {
    {"IntelHexIn1024ByteBlocks", "fw.hex", "-intel", 8, 1024, "Intel HEX"},  // QZ-Kite
    {"SRecordIn2048ByteBlocks", "fw.s19", "-motorola", 4, 2048, "S-record"}, // QZ-Egret
};

class WindowUpgradeFrom : public ::testing::TestWithParam<RecordUpgrade> {
protected:
    void TearDown() override { EXPECT_TRUE(driver_.MessageBoxes().empty()); }

    qz_test::PortDir ports_;
    std::unique_ptr<devsim::SimulatedDevice> device_;
    qz_demo::WindowDriver driver_;
};

TEST_P(WindowUpgradeFrom, ARecordFileLeavesTheDeviceHoldingItsImage) {
    const RecordUpgrade &row = GetParam();
    ASSERT_TRUE(ports_.ok());
    const std::vector<uint8_t> image = ImageWithAGap(5000);
    const std::string bin = ports_.config_home() + "/fw.bin";
    std::ofstream(bin, std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::string file = ports_.config_home() + "/" + row.file;
    const std::vector<std::string> write = {"srec_cat", bin,  "-binary", "-unfill", "0x00", "16",
                                            "-offset",  "0x8000", "-o", file, row.srec_cat_format};
    ASSERT_EQ(qz_test::RunProgram(write), 0) << qz_test::CommandText(write);

    devsim::DeviceOptions options;
    options.announce_at_start = false;
    device_ = std::make_unique<devsim::SimulatedDevice>(options);
    std::string error;
    ASSERT_TRUE(device_->LinkAsCom(kCom, ports_.ports(), &error)) << error;
    ASSERT_TRUE(device_->Start(&error)) << error;
    ASSERT_TRUE(driver_.Create());
    ASSERT_TRUE(driver_.SelectPort(kCom));
    driver_.SelectModel(row.model_row);
    ASSERT_TRUE(driver_.OpenPort());

    driver_.ChooseFile(file);
    ASSERT_EQ(driver_.Status(),
              "文件名：" + file + "，" + row.shown_format + " 映像长度：" + std::to_string(image.size()));
    driver_.Click(IDC_BTN_START);
    ASSERT_TRUE(driver_.RunUntil(
        [&] { return driver_.Status() == kSuccess && device_->GetCounters().run > 0; }, 60s))
        << driver_.Status();

    std::vector<uint8_t> padded = image;
    padded.resize((image.size() + row.block_size - 1) / row.block_size * row.block_size, 0);
    EXPECT_EQ(device_->Image(), padded);
}

INSTANTIATE_TEST_SUITE_P(Files, WindowUpgradeFrom, ::testing::ValuesIn(kUpgrades),
                         [](const ::testing::TestParamInfo<RecordUpgrade> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

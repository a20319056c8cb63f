// An acknowledgement names no block. When a device answers so late that a block goes out
// twice, the answer to its second copy can arrive while the next block is current and be
// taken for that block's; if the device missed that block (it was busy, or deaf for a
// while), the tool would go on as if it had it and report a success over a hole in the
// image. Whenever a run has sent any block more than once, the tool checks the device's
// CRC of the image before telling it to take the image.
#include "tests/reliability/bench.h"
#include "tests/support/port_dir.h"

#include "app/window_image.h"
#include "protocol/frames.h"
#include "serial/port_control.h"
#include "tools/demo/window_driver.h"
#include "tools/devsim/simulated_device.h"

#include <gtest/gtest.h>

namespace reliability_test {
namespace {

using namespace std::chrono_literals;

constexpr int kCom = 44;
constexpr int kModelRowKite = 8; // 1024-byte blocks
const char kSuccess[] = "固件程序升级成功！";
// Later than the tool's 2.01 s before it sends a block again, with room for a slow machine.
constexpr uint32_t kLateReplyMs = 4000;
constexpr uint32_t kDeafMs = 6000;

struct DoubledAckCase {
    const char *name;
    // After this many good frames the device hears nothing for a while (0: never).
    uint32_t deaf_after_frames;
    bool device_gets_every_block;
};

const DoubledAckCase kCases[] = {
    // Block 1's first copy arrives while the device is deaf; the second answer for block 0
    // comes back while block 1 is current.
    {"BlockMissedWhileDeaf", 2, false},
    {"EveryBlockStored", 0, true},
};

class DoubledAck : public ::testing::TestWithParam<DoubledAckCase> {};

TEST_P(DoubledAck, SuccessOnlyWhenTheDeviceHoldsTheImage) {
    const DoubledAckCase &c = GetParam();
    qz_test::PortDir ports;
    ASSERT_TRUE(ports.ok());
    devsim::DeviceOptions options;
    options.announce_at_start = false;
    options.faults.reply_delay_ms = kLateReplyMs;
    options.faults.silent_after_frames = c.deaf_after_frames;
    options.faults.silent_for_ms = kDeafMs;
    devsim::SimulatedDevice device(options);
    ASSERT_TRUE(device.LinkAsCom(kCom, ports.ports()));
    ASSERT_TRUE(device.Start());
    const Bytes image = MakeImage(2 * 1024 + 500, 5);
    const std::string path = ports.config_home() + "/firmware.bin";
    ASSERT_TRUE(WriteFile(path, image));

    qz_demo::WindowDriver driver;
    ASSERT_TRUE(driver.Create());
    ASSERT_TRUE(driver.SelectPort(kCom));
    driver.SelectModel(kModelRowKite);
    ASSERT_TRUE(driver.OpenPort());
    driver.ChooseFile(path);
    ASSERT_EQ(WindowImage.length, image.size());
    driver.Click(IDC_BTN_START);

    const auto shown = [&](const char *text, bool at_start) {
        for (const std::string &line : driver.StatusHistory())
            if (at_start ? line.rfind(text, 0) == 0 : line.find(text) != std::string::npos)
                return true;
        return false;
    };
    const auto success_shown = [&] { return shown(kSuccess, true); };
    // Every block has been sent and answered by then, late answers and re-sends included.
    driver.RunUntil([&] { return success_shown() || shown("校验错误", false); }, 80s);
    driver.RunFor(5s); // answers still on their way

    const bool holds_image = device.Image() == WithFill(image, 1024);
    EXPECT_EQ(holds_image, c.device_gets_every_block);
    EXPECT_EQ(success_shown(), holds_image) << "status: " << driver.Status();
    EXPECT_EQ(device.GetCounters().upgrade_version > 0, holds_image)
        << "the device is told to take the image only when it holds it";
    EXPECT_GE(device.GetCounters().verify, 1u) << "the image was checked";
    if (!holds_image) {
        EXPECT_NE(driver.Status().find("校验错误"), std::string::npos)
            << "the status line says the check failed: " << driver.Status();
    }
}

INSTANTIATE_TEST_SUITE_P(LateAnswers, DoubledAck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DoubledAckCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace reliability_test

// A run cut short by its deadline while the device's confirmation of the closing command is
// still on its way, and the retry started at once: the late confirmation belongs to the run
// that ended and must not finish the retry, whose device then holds only its first blocks.
#include "protocol/frames.h"
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace flash_test {
namespace {

using LateConfirmation = GangFixture;

TEST_F(LateConfirmation, NeverRunsTheRetrysPartialImage) {
    devsim::DeviceOptions options = Quiet();
    // Every reply 2 s late: the blocks end near 4 s, the image check near 6 s, and the
    // closing command's confirmation would come near 8 s, after the 7 s deadline.
    options.faults.reply_delay_ms = 2000;
    AddDevice(options);
    const std::string file = WriteFirmware("firmware.bin", 2000);
    const std::string port = Com(0);

    const FlashRun first =
        RunFlash({"upgrade", "-p", port, "--model", "QZ-Kite", "--deadline", "7", file});
    EXPECT_EQ(first.exit_code, 5) << first.out << first.err;
    EXPECT_NE(first.out.find("等待升级确认时"), std::string::npos)
        << "the deadline did not fall in the closing phase: " << first.out;

    const FlashRun retry = RunFlash({"upgrade", "-p", port, "--model", "QZ-Kite", file});
    EXPECT_EQ(retry.exit_code, 0) << retry.out << retry.err;

    // The device takes each command after its late replies: CMD_RUN, the last, a moment on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Device(0).GetCounters().run == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<devsim::ReceivedCommand> log = Device(0).Commands();
    size_t first_closing = log.size(), last_block = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].code == CMD_UPGRADE_VERSION && first_closing == log.size())
            first_closing = i;
        if (log[i].code == CMD_DATA_BLOCK)
            last_block = i;
    }
    ASSERT_LT(first_closing, last_block) << "the retry sent no block after the first closing";
    for (size_t i = first_closing + 1; i < last_block; ++i) {
        EXPECT_NE(log[i].code, CMD_RUN) << "told to run among the retry's blocks";
        EXPECT_NE(log[i].code, CMD_UPGRADE_VERSION) << "told to take the image mid-retry";
    }
    EXPECT_EQ(Device(0).GetCounters().run, 1u);
    EXPECT_EQ(Device(0).Image(), Expected(file, 1024));
}

} // namespace
} // namespace flash_test

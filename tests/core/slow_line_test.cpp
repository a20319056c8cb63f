// Whole upgrades of the simulated device on a slow line, driven by the port's driver alone:
// no window, no Qt, the real port classes on a pseudo-terminal and the device pacing the line
// at the port's rate. A block's frame takes as long on the wire as the time-out itself at
// 4800 baud, and each block must still go out once.
#include "driver/port_driver.h"
#include "tests/support/port_dir.h"
#include "tools/devsim/simulated_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>
#include <memory>
#include <thread>

namespace core_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCom = 61;

// The front end hears only the endings.
class Endings : public PortListener {
public:
    void OnOutcome(const UpgradeReport &report) override { outcomes.push_back(report); }
    std::vector<UpgradeReport> outcomes;
};

struct SlowLineCase {
    const char *name;
    uint32_t baud;
    uint16_t block_size;
    // A device that hashes its whole zero-filled blocks, asked for its CRC before closing.
    bool whole_block_crc = false;
};

const SlowLineCase kLines[] = {
    {"B4800_1024", 4800, 1024},
    {"B4800_2048", 4800, 2048},
    {"B9600_1024", 9600, 1024},
    {"B9600_2048", 9600, 2048},
    {"B9600_1024_CheckedByAWholeBlockCrc", 9600, 1024, true},
};

class SlowLine : public ::testing::TestWithParam<SlowLineCase> {};

TEST_P(SlowLine, EachBlockGoesOutOnce) {
    const SlowLineCase &c = GetParam();
    qz_test::PortDir ports;
    ASSERT_TRUE(ports.ok());
    devsim::DeviceOptions options;
    options.announce_at_start = false;
    options.baud = c.baud;
    if (c.whole_block_crc)
        options.crc_span = devsim::CrcSpan::WholeBlocks;
    devsim::SimulatedDevice device(options);
    ASSERT_TRUE(device.LinkAsCom(kCom, ports.ports()));
    ASSERT_TRUE(device.Start());

    auto image = std::make_unique<FirmwareImage>();
    const uint32_t length = c.block_size + c.block_size / 2; // two blocks, the last half full
    for (uint32_t i = 0; i < length; ++i)
        image->bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    image->length = length;
    image->block_size = c.block_size;
    Endings listener;
    PortDriver driver(listener, *image);
    ASSERT_EQ(driver.Open(kCom, c.baud), "");
    driver.Session().StartUpgrade();

    // The front end's loop: the port's bytes, then the 10 ms tick.
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    auto next_tick = Clock::now();
    while (listener.outcomes.empty() && Clock::now() < give_up) {
        driver.ReadWaiting();
        driver.Tick();
        next_tick += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next_tick);
    }

    ASSERT_EQ(listener.outcomes.size(), 1u) << "no ending within a minute";
    EXPECT_EQ(listener.outcomes[0].outcome, UpgradeOutcome::Upgraded);
    size_t blocks_received = 0;
    for (const devsim::ReceivedCommand &command : device.Commands())
        if (command.code == CMD_DATA_BLOCK)
            ++blocks_received;
    EXPECT_EQ(blocks_received, 2u) << "a block went out again before its answer could come";
    EXPECT_EQ(device.GetCounters().verify, 1u) << "the image is checked once before closing";
    std::vector<uint8_t> expected(image->bytes, image->bytes + 2u * c.block_size);
    std::vector<uint8_t> held = device.Image();
    held.resize(expected.size());
    EXPECT_EQ(held, expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, SlowLine, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<SlowLineCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace core_test

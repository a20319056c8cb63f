// The port driver on the simulated device, reached as a COM number through a private port
// folder: what it opens, what it tells, what it reads and writes, and what it notices.
#include "driver/port_driver.h"

#include "protocol/crc16.h"
#include "serial/open_failure.h"
#include "tests/support/port_dir.h"
#include "tools/devsim/simulated_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using devsim::SimulatedDevice;

constexpr int kCom = 23;

// What the front end hears.
class Heard : public PortListener {
public:
    void OnOutcome(const UpgradeReport &report) override {
        ended = true;
        outcome = report.outcome;
    }
    void OnBlockSent(int32_t, int32_t) override { ++blocks_sent; }
    void OnBlockAcknowledged(int32_t done, int32_t) override { acknowledged = done; }
    void OnVersion(uint8_t model_code, uint8_t) override { model = model_code; }

    bool ended = false;
    UpgradeOutcome outcome = UpgradeOutcome::BlockGivenUp;
    size_t blocks_sent = 0;
    int acknowledged = 0;
    int model = -1;
};

// Waits, without reading or ticking, until the condition holds or the limit passes.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = 5s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class PortDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ports_.ok());
        devsim::DeviceOptions options;
        options.announce_at_start = false;
        device_ = std::make_unique<SimulatedDevice>(options);
        ASSERT_TRUE(device_->LinkAsCom(kCom, ports_.ports()));
        ASSERT_TRUE(device_->Start());
        image_ = std::make_unique<FirmwareImage>();
        image_->block_size = 1024;
        image_->length = 20 * 1024;
        for (uint32_t i = 0; i < image_->length; ++i)
            image_->bytes[i] = static_cast<uint8_t>(1 + i % 251);
        driver_ = std::make_unique<PortDriver>(heard_, *image_);
        driver_->NotifyCallback([this] { ++notified_; });
    }

    // Reads and ticks as a front end's loop does on its 10 ms tick, until `done` or the time is
    // up.
    template <typename Done> bool RunUntil(Done done, std::chrono::milliseconds limit = 5s) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up)
                return false;
            std::this_thread::sleep_for(10ms);
            driver_->ReadWaiting();
            driver_->Tick();
        }
        return true;
    }

    qz_test::PortDir ports_;
    std::unique_ptr<SimulatedDevice> device_;
    std::unique_ptr<FirmwareImage> image_;
    Heard heard_;
    std::unique_ptr<PortDriver> driver_;
    std::atomic<int> notified_{0};
};

TEST_F(PortDriverTest, OpensAt8N1AndSaysWhyWhenItCannot) {
    EXPECT_EQ(driver_->Open(kCom, 115200), "");
    EXPECT_TRUE(driver_->IsOpen());
    EXPECT_EQ(driver_->Line().dcb.BaudRate, 115200u);
    EXPECT_EQ(driver_->Line().dcb.ByteSize, 8);
    EXPECT_EQ(driver_->Line().dcb.Parity, NOPARITY);
    EXPECT_EQ(driver_->Line().dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(driver_->Session().options.line_baud, 115200u);

    EXPECT_EQ(driver_->Open(0, 115200), kPortOutOfRange);
    EXPECT_FALSE(driver_->IsOpen()) << "a new open closes the old port first";
    EXPECT_EQ(driver_->Open(1025, 115200), kPortOutOfRange);
    EXPECT_EQ(driver_->Open(kCom + 1, 115200), OpenFailureReason(ERROR_FILE_NOT_FOUND, 115200));
    EXPECT_FALSE(driver_->IsOpen());
}

TEST_F(PortDriverTest, WritesTheSessionsFramesAndFeedsItTheReplies) {
    ASSERT_EQ(driver_->Open(kCom, 115200), "");
    driver_->Session().SendReadVersion();
    ASSERT_TRUE(RunUntil([&] { return heard_.model >= 0; }));
    EXPECT_EQ(heard_.model, 40);
    EXPECT_GT(notified_.load(), 0) << "the receive thread told the callback that bytes wait";
    EXPECT_EQ(device_->GetCounters().read_version, 1u);
}

TEST_F(PortDriverTest, ReadsAreBoundedPerCall) {
    ASSERT_EQ(driver_->Open(kCom, 115200), "");
    driver_->Session().SendReadVersion();
    // The whole reply is on the line (the device writes it in one go) and the receive thread
    // has said that bytes wait.
    ASSERT_TRUE(WaitUntil([&] {
        for (const devsim::LogRecord &record : device_->Log())
            if (record.direction == devsim::Direction::Sent)
                return notified_.load() > 0;
        return false;
    }));
    driver_->ReadWaiting(0);
    EXPECT_EQ(heard_.model, -1) << "no read was allowed";
    driver_->ReadWaiting(1);
    EXPECT_EQ(heard_.model, 40);
}

TEST_F(PortDriverTest, AWholeUpgradeThroughTheDriver) {
    ASSERT_EQ(driver_->Open(kCom, 115200), "");
    driver_->Session().StartUpgrade();
    ASSERT_TRUE(RunUntil([&] { return heard_.ended; }, 20s));
    EXPECT_EQ(heard_.outcome, UpgradeOutcome::Upgraded);
    EXPECT_TRUE(RunUntil([&] { return !driver_->OutputPending(); }));
    const std::vector<uint8_t> held = device_->Image();
    ASSERT_GE(held.size(), image_->length);
    EXPECT_TRUE(std::equal(image_->bytes, image_->bytes + image_->length, held.begin()));
    EXPECT_FALSE(driver_->Close()) << "a finished run is not cancelled";
}

TEST_F(PortDriverTest, ClosingCancelsAnUnfinishedRunAndNothingMoreLeaves) {
    ASSERT_EQ(driver_->Open(kCom, 115200), "");
    driver_->Session().StartUpgrade();
    ASSERT_TRUE(RunUntil([&] { return heard_.acknowledged >= 3; }));
    EXPECT_TRUE(driver_->Close());
    EXPECT_FALSE(driver_->IsOpen());
    EXPECT_FALSE(driver_->Session().TransferBusy());

    // A block written just before the close may still be on its way to the device: every
    // block sent is counted first.
    ASSERT_TRUE(WaitUntil([&] { return device_->Commands().size() == heard_.blocks_sent; }))
        << device_->Commands().size() << " of " << heard_.blocks_sent << " blocks arrived";

    // Open again: the cancelled run sends nothing until it is started anew. Fifty ticks of a
    // fixed window, since the claim is that nothing leaves within it (a block armed before the
    // close would leave on the first).
    ASSERT_EQ(driver_->Open(kCom, 115200), "");
    const size_t before = device_->Commands().size();
    for (int tick = 0; tick < 50; ++tick) {
        std::this_thread::sleep_for(5ms);
        driver_->ReadWaiting();
        driver_->Tick();
    }
    EXPECT_EQ(device_->Commands().size(), before);
    EXPECT_FALSE(driver_->Close()) << "nothing left to cancel";
}

TEST_F(PortDriverTest, AHungUpLineIsLostAtOnce) {
    ASSERT_EQ(driver_->Open(kCom, 115200), "");
    driver_->Session().StartUpgrade();
    ASSERT_TRUE(RunUntil([&] { return heard_.acknowledged >= 2; }));
    EXPECT_FALSE(driver_->Lost());

    device_->Vanish(); // the device's side of the line closes: a hang-up
    EXPECT_TRUE(RunUntil([&] { return driver_->Lost(); }, 500ms))
        << "noticed within a few ticks, not after the block's time-outs";
}

TEST_F(PortDriverTest, ALiveLineIsNeverLost) {
    ASSERT_EQ(driver_->Open(kCom, 115200), "");
    driver_->Session().StartUpgrade();
    ASSERT_TRUE(RunUntil([&] { return heard_.ended; }, 20s));
    for (int tick = 0; tick < 20; ++tick)
        driver_->Tick();
    EXPECT_FALSE(driver_->Lost());
}

} // namespace

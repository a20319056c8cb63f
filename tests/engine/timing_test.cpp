// The engine's clock is the transfer tick: an unanswered block goes again 201 ticks after its
// previous send, five times, and then the engine falls silent; an acknowledgement, whenever
// it comes, sends the next block on the very next tick with a fresh set of re-sends.
#include "tests/engine/engine_line.h"

namespace engine_test {
namespace {

// With the first send on tick 1: re-sends on ticks 1 + 201 k.
const std::vector<int> kSilentDeviceSendTicks = {1, 202, 403, 604, 805, 1006};
// Past the last wait: S + 1205 and well beyond.
constexpr int kWatchedTicks = 1500;

class RetryTiming : public EngineLine {
protected:
    // Ticks `count` times; returns the ticks, counted from 1, on which a frame went out.
    // Each of them must be the given block, whole.
    std::vector<int> SendTicks(int count, uint8_t number, const std::vector<uint8_t> &data) {
        std::vector<int> ticks;
        for (int tick = 1; tick <= count; ++tick) {
            for (const SentFrame &frame : TickAndTake()) {
                EXPECT_TRUE(frame.is_data_block()) << "tick " << tick;
                EXPECT_EQ(frame.block_number(), number) << "tick " << tick;
                EXPECT_TRUE(frame.data() == data) << "tick " << tick;
                ticks.push_back(tick);
            }
        }
        return ticks;
    }

    std::vector<uint8_t> image_ = PatternImage(2500);
    std::vector<uint8_t> block0_ = {image_.begin(), image_.begin() + 1024};
    std::vector<uint8_t> block1_ = {image_.begin() + 1024, image_.begin() + 2048};
};

TEST_F(RetryTiming, SilentDeviceGetsTheBlockSixTimes201TicksApartThenNothing) {
    LoadImage(image_, 1024);
    dlg_->OnStartUpgrade();
    EXPECT_EQ(SendTicks(kWatchedTicks, 0x20, block0_), kSilentDeviceSendTicks);
}

TEST_F(RetryTiming, BusyWhileASendIsArmedOrAwaitedIdleOnceTheLastTimeOutRunsOut) {
    LoadImage(image_, 1024);
    dlg_->OnStartUpgrade();
    EXPECT_TRUE(dlg_->TransferBusy());
    // The sixth send (tick 1006) is awaited for its 200 ticks, through tick 1204; between two
    // sends the block is always either awaited or armed.
    for (int tick = 1; tick <= kWatchedTicks; ++tick) {
        Tick();
        ASSERT_EQ(dlg_->TransferBusy(), tick < 1205) << "after tick " << tick;
    }
}

struct LateAckCase {
    const char *name;
    int ticks_before_ack; // ticks after the start, the first of them sending block 0
};

const LateAckCase kLateAcks[] = {
    {"DuringTheFirstWait", 150},      {"WithTheResendArmed", 200},
    {"RightAfterAResend", 201},       {"BeforeTheLastTimeOutEnds", 1205},
    {"AfterGivingUp", kWatchedTicks},
};

class LateAck : public RetryTiming, public ::testing::WithParamInterface<LateAckCase> {};

TEST_P(LateAck, NextBlockLeavesOnTheNextTickWithFiveResends) {
    LoadImage(image_, 1024);
    dlg_->OnStartUpgrade();
    Tick(GetParam().ticks_before_ack);
    TakeSent();

    Acknowledge(ACK_BLOCK);
    EXPECT_EQ(Status(), "第1块数据发送成功！共3块");
    EXPECT_EQ(SendTicks(kWatchedTicks, 0x21, block1_), kSilentDeviceSendTicks);
}

INSTANTIATE_TEST_SUITE_P(Moments, LateAck, ::testing::ValuesIn(kLateAcks),
                         [](const ::testing::TestParamInfo<LateAckCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace engine_test

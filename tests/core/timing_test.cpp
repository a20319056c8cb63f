// The engine's clock is the transfer tick: an unanswered block goes again 201 ticks after its
// previous send, five times, and then the engine falls silent; an acknowledgement, whenever
// it comes, sends the next block on the very next tick with a fresh set of re-sends.
#include "tests/core/session_fixture.h"

#include <gtest/gtest.h>

namespace core_test {
namespace {

// With the first send on tick 1: re-sends on ticks 1 + 201 k.
const std::vector<int> kSilentDeviceSendTicks = {1, 202, 403, 604, 805, 1006};
// Past the last wait: S + 1205 and well beyond.
constexpr int kWatchedTicks = 1500;

class RetryTiming : public ::testing::Test {
protected:
    void SetUp() override { s_->Load(2500, 1024); }

    Bytes Block(int index) const {
        const uint8_t *start = s_->image.bytes + index * 1024;
        return Bytes(start, start + 1024);
    }
    // Ticks `count` times; returns the ticks, counted from 1, on which a frame went out.
    // Each of them must be the given block, whole.
    std::vector<int> SendTicks(int count, int index) {
        const uint8_t number = static_cast<uint8_t>(0x20 + index);
        const Bytes data = Block(index);
        std::vector<int> ticks;
        for (int tick = 1; tick <= count; ++tick) {
            s_->Tick();
            for (const Bytes &frame : s_->listener.Take()) {
                EXPECT_EQ(frame.size(), 1024 + DATA_BLOCK_OVERHEAD) << "tick " << tick;
                EXPECT_EQ(Command(frame), CMD_DATA_BLOCK) << "tick " << tick;
                EXPECT_EQ(BlockNumber(frame), number) << "tick " << tick;
                EXPECT_TRUE(Bytes(frame.begin() + 6, frame.end() - 3) == data) << "tick " << tick;
                ticks.push_back(tick);
            }
        }
        return ticks;
    }

    std::unique_ptr<SessionUnderTest> s_ = NewSession();
};

TEST_F(RetryTiming, SilentDeviceGetsTheBlockSixTimes201TicksApartThenNothing) {
    s_->session.StartUpgrade();
    EXPECT_EQ(SendTicks(kWatchedTicks, 0), kSilentDeviceSendTicks);
    ASSERT_EQ(s_->listener.outcomes.size(), 1u);
    EXPECT_EQ(s_->listener.outcomes[0].outcome, UpgradeOutcome::BlockGivenUp);
    EXPECT_EQ(s_->listener.outcomes[0].block_index, 0);
}

TEST_F(RetryTiming, BusyWhileASendIsArmedOrAwaitedIdleOnceTheLastTimeOutRunsOut) {
    s_->session.StartUpgrade();
    EXPECT_TRUE(s_->session.TransferBusy());
    // The sixth send (tick 1006) is awaited for its 200 ticks, through tick 1204; between two
    // sends the block is always either awaited or armed.
    for (int tick = 1; tick <= kWatchedTicks; ++tick) {
        s_->Tick();
        ASSERT_EQ(s_->session.TransferBusy(), tick < 1205) << "after tick " << tick;
    }
}

// Each send waits its whole time-out: nothing goes in the 200 ticks after it, and the tick
// that finds the time-out spent arms the re-send for the one after.
TEST_F(RetryTiming, EachSendWaitsItsFullTimeOutTickByTick) {
    s_->session.StartUpgrade();
    s_->Tick();
    ASSERT_EQ(s_->listener.Take().size(), 1u);
    for (int32_t tick = 1; tick <= UpgradeSession::BLOCK_TIMEOUT_TICKS; ++tick) {
        s_->Tick();
        ASSERT_TRUE(s_->listener.Take().empty()) << "sent again " << tick << " ticks after";
        ASSERT_TRUE(s_->session.TransferBusy());
    }
    s_->Tick();
    EXPECT_EQ(s_->listener.Take().size(), 1u) << "not sent again after its time-out";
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
    auto beside = NewSession(); // a second port that hears nothing at all
    beside->Load(2500, 1024, 9);
    s_->session.StartUpgrade();
    beside->session.StartUpgrade();
    s_->Tick(GetParam().ticks_before_ack);
    beside->Tick(GetParam().ticks_before_ack);
    s_->listener.Take();

    s_->Receive(Ack(CMD_DATA_BLOCK));
    EXPECT_EQ(s_->listener.Text(), "第1块数据发送成功！共3块");
    EXPECT_EQ(SendTicks(kWatchedTicks, 1), kSilentDeviceSendTicks);
    // The other port's transfer did not move: it goes on sending its block 0, until it too
    // gives up on it.
    beside->listener.Take();
    beside->Tick(kWatchedTicks);
    for (const Bytes &frame : beside->listener.Take())
        EXPECT_EQ(BlockNumber(frame), 0x20) << "the other port's transfer moved";
    EXPECT_EQ(beside->listener.Text().rfind("第1块数据发送失败", 0), 0u) << beside->listener.Text();
}

INSTANTIATE_TEST_SUITE_P(Moments, LateAck, ::testing::ValuesIn(kLateAcks),
                         [](const ::testing::TestParamInfo<LateAckCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace core_test

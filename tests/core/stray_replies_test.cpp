// An acknowledgement names the command it answers, never the run or the block, so a reply may
// arrive where it does not belong: an extra copy, one of a run cut short, one after the end.
// Each phase of a session meets each kind of stray reply, and the table says what the session
// does with it. A closing confirmation counts only in its own run's closing; a block's
// acknowledgement only while a block is out and waiting for it; the device's CRC only while
// the image check waits for it.
#include "tests/core/session_fixture.h"

#include <gtest/gtest.h>

namespace core_test {
namespace {

constexpr int32_t kTimeout = UpgradeSession::BLOCK_TIMEOUT_TICKS;
constexpr int32_t kRetries = UpgradeSession::BLOCK_RETRIES;

enum class Phase {
    Idle,               // an image loaded, never started
    BlockOut,           // block 1 of 3 is out, waiting for its acknowledgement
    BlockArmed,         // block 0 acknowledged, block 1 leaves on the next tick
    ImageCheckPending,  // every block acknowledged, CMD_VERIFY out
    ClosingPending,     // the CRC matched, CMD_UPGRADE_VERSION out
    AfterUpgrade,       // confirmed, told to run
    AfterGivingUp,      // block 0 given up after its re-sends
    RestartedInClosing, // started again while the closing waited; block 0 of the new run out
    NewImageAfterClosingSent, // a new image cancelled the run while its closing waited
};

enum class Stray { Confirmation, BlockAck, MatchingCrc };

// What the session did with the reply.
enum class Effect {
    Nothing,     // no frame, no outcome, no progress
    Upgraded,    // reported upgraded and told the device to run
    NextBlock,   // the block counted as acknowledged
    Closing,     // the image check passed: CMD_UPGRADE_VERSION went out
    RevivedRun,  // a given-up block counted as acknowledged after all
};

struct Cell {
    Phase phase;
    Stray stray;
    Effect effect;
};

const char *Name(Phase p) {
    switch (p) {
    case Phase::Idle: return "Idle";
    case Phase::BlockOut: return "BlockOut";
    case Phase::BlockArmed: return "BlockArmed";
    case Phase::ImageCheckPending: return "ImageCheckPending";
    case Phase::ClosingPending: return "ClosingPending";
    case Phase::AfterUpgrade: return "AfterUpgrade";
    case Phase::AfterGivingUp: return "AfterGivingUp";
    case Phase::RestartedInClosing: return "RestartedInClosing";
    case Phase::NewImageAfterClosingSent: return "NewImageAfterClosingSent";
    }
    return "?";
}

const char *Name(Stray s) {
    switch (s) {
    case Stray::Confirmation: return "Confirmation";
    case Stray::BlockAck: return "BlockAck";
    case Stray::MatchingCrc: return "MatchingCrc";
    }
    return "?";
}

const Cell kCells[] = {
    {Phase::Idle, Stray::Confirmation, Effect::Nothing},
    {Phase::Idle, Stray::BlockAck, Effect::Nothing},
    {Phase::Idle, Stray::MatchingCrc, Effect::Nothing},
    // A block that is out takes the next acknowledgement, whoever sent it: that is why every
    // run ends in the image check.
    {Phase::BlockOut, Stray::Confirmation, Effect::Nothing},
    {Phase::BlockOut, Stray::BlockAck, Effect::NextBlock},
    {Phase::BlockOut, Stray::MatchingCrc, Effect::Nothing},
    {Phase::BlockArmed, Stray::Confirmation, Effect::Nothing},
    {Phase::BlockArmed, Stray::BlockAck, Effect::Nothing},
    {Phase::BlockArmed, Stray::MatchingCrc, Effect::Nothing},
    {Phase::ImageCheckPending, Stray::Confirmation, Effect::Nothing},
    {Phase::ImageCheckPending, Stray::BlockAck, Effect::Nothing},
    {Phase::ImageCheckPending, Stray::MatchingCrc, Effect::Closing},
    {Phase::ClosingPending, Stray::Confirmation, Effect::Upgraded},
    {Phase::ClosingPending, Stray::BlockAck, Effect::Nothing},
    {Phase::ClosingPending, Stray::MatchingCrc, Effect::Nothing},
    {Phase::AfterUpgrade, Stray::Confirmation, Effect::Nothing},
    {Phase::AfterUpgrade, Stray::BlockAck, Effect::Nothing},
    {Phase::AfterUpgrade, Stray::MatchingCrc, Effect::Nothing},
    {Phase::AfterGivingUp, Stray::Confirmation, Effect::Nothing},
    {Phase::AfterGivingUp, Stray::BlockAck, Effect::RevivedRun},
    {Phase::AfterGivingUp, Stray::MatchingCrc, Effect::Nothing},
    {Phase::RestartedInClosing, Stray::Confirmation, Effect::Nothing},
    {Phase::RestartedInClosing, Stray::BlockAck, Effect::NextBlock},
    {Phase::RestartedInClosing, Stray::MatchingCrc, Effect::Nothing},
    {Phase::NewImageAfterClosingSent, Stray::Confirmation, Effect::Nothing},
    {Phase::NewImageAfterClosingSent, Stray::BlockAck, Effect::Nothing},
    {Phase::NewImageAfterClosingSent, Stray::MatchingCrc, Effect::Nothing},
};

// Block by block through a three-block run to its image check.
void ThroughTheBlocks(SessionUnderTest &s) {
    s.session.StartUpgrade();
    for (int block = 0; block < 3; ++block) {
        s.Tick();
        s.Receive(Ack(CMD_DATA_BLOCK));
    }
}

// Brings a three-block run to the phase.
void Reach(SessionUnderTest &s, Phase phase) {
    switch (phase) {
    case Phase::Idle:
        return;
    case Phase::BlockOut:
        s.session.StartUpgrade();
        s.Tick();
        s.Receive(Ack(CMD_DATA_BLOCK));
        s.Tick();
        return;
    case Phase::BlockArmed:
        s.session.StartUpgrade();
        s.Tick();
        s.Receive(Ack(CMD_DATA_BLOCK));
        return;
    case Phase::ImageCheckPending:
        ThroughTheBlocks(s);
        return;
    case Phase::ClosingPending:
        ThroughTheBlocks(s);
        s.Receive(MatchingCrcReply(s));
        return;
    case Phase::AfterUpgrade:
        Reach(s, Phase::ClosingPending);
        s.Receive(Ack(CMD_UPGRADE_VERSION));
        return;
    case Phase::AfterGivingUp:
        s.session.StartUpgrade();
        s.Tick((kTimeout + 1) * (kRetries + 1));
        return;
    case Phase::RestartedInClosing:
        Reach(s, Phase::ClosingPending);
        s.session.StartUpgrade();
        s.Tick();
        return;
    case Phase::NewImageAfterClosingSent:
        Reach(s, Phase::ClosingPending);
        s.Load(3000, 1024, 9);
        s.session.CancelUnfinishedTransfer();
        return;
    }
}

Bytes StrayReply(const SessionUnderTest &s, Stray stray) {
    switch (stray) {
    case Stray::Confirmation:
        return Ack(CMD_UPGRADE_VERSION);
    case Stray::BlockAck:
        break;
    case Stray::MatchingCrc:
        return MatchingCrcReply(s);
    }
    return Ack(CMD_DATA_BLOCK);
}

// The acknowledged blocks once the stray acknowledgement counted: the one out was block 1 of
// the first run when blocks were going out, else block 0.
int AcknowledgedWithTheStray(Phase phase) {
    return phase == Phase::BlockOut ? 2 : 1;
}

class StrayReplies : public ::testing::TestWithParam<Cell> {
protected:
    void SetUp() override { Load(*s_); }
    static void Load(SessionUnderTest &s) { s.Load(2500, 1024); } // three blocks

    std::unique_ptr<SessionUnderTest> s_ = NewSession();
};

TEST_P(StrayReplies, DoWhatTheTableSays) {
    const Cell &cell = GetParam();
    Reach(*s_, cell.phase);
    s_->listener.Take();
    const size_t outcomes_before = s_->listener.outcomes.size();
    const Bytes stray = StrayReply(*s_, cell.stray);

    s_->Receive(stray);

    const std::vector<Bytes> sent = s_->listener.Take();
    const size_t new_outcomes = s_->listener.outcomes.size() - outcomes_before;
    switch (cell.effect) {
    case Effect::Nothing:
        EXPECT_TRUE(sent.empty()) << "sent a frame with command " << int(Command(sent[0]));
        EXPECT_EQ(new_outcomes, 0u);
        EXPECT_TRUE(ChangesNothingAhead(
            [&cell](SessionUnderTest &s) {
                Load(s);
                Reach(s, cell.phase);
            },
            stray));
        break;
    case Effect::Upgraded:
        EXPECT_EQ(sent, std::vector<Bytes>{ShortFrame(CMD_RUN)});
        ASSERT_EQ(new_outcomes, 1u);
        EXPECT_EQ(s_->listener.outcomes.back().outcome, UpgradeOutcome::Upgraded);
        break;
    case Effect::NextBlock:
    case Effect::RevivedRun: {
        EXPECT_TRUE(sent.empty()) << "the next block leaves on the tick, not on the reply";
        EXPECT_EQ(new_outcomes, 0u);
        const int done = AcknowledgedWithTheStray(cell.phase);
        EXPECT_EQ(s_->listener.Text(), "第" + std::to_string(done) + "块数据发送成功！共3块");
        s_->Tick();
        const std::vector<Bytes> next = s_->listener.Take();
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(Command(next[0]), CMD_DATA_BLOCK);
        EXPECT_EQ(BlockNumber(next[0]), 0x20 + done);
        break;
    }
    case Effect::Closing:
        EXPECT_EQ(sent, std::vector<Bytes>{ShortFrame(CMD_UPGRADE_VERSION)});
        EXPECT_EQ(new_outcomes, 0u);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(PhaseByReply, StrayReplies, ::testing::ValuesIn(kCells),
                         [](const ::testing::TestParamInfo<Cell> &info) {
                             return std::string(Name(info.param.phase)) + "_" +
                                    Name(info.param.stray);
                         });

// The fault end to end on the session: a run cut short in its closing, started again, and the
// old run's confirmation arriving among the new run's blocks. The device is never told to
// run or to take the image before the new run's own closing, and the new run ends upgraded.
TEST(StrayConfirmation, NeverClosesOrRunsARestartedTransfer) {
    auto s = NewSession();
    s->Load(2500, 1024);
    s->session.StartUpgrade();
    for (int block = 0; block < 3; ++block) {
        s->Tick();
        s->Receive(Ack(CMD_DATA_BLOCK));
    }
    s->Receive(MatchingCrcReply(*s));
    ASSERT_EQ(s->listener.frames.back(), ShortFrame(CMD_UPGRADE_VERSION)) << "not in the closing";

    s->listener.Take();
    s->session.StartUpgrade(); // the user starts again before the confirmation came
    std::vector<Bytes> line;
    for (int block = 0; block < 3; ++block) {
        s->Tick();
        if (block == 1)
            s->Receive(Ack(CMD_UPGRADE_VERSION)); // the first run's late confirmation
        s->Receive(Ack(CMD_DATA_BLOCK));
    }
    for (const Bytes &frame : s->listener.Take())
        line.push_back(frame);
    ASSERT_EQ(line.size(), 4u); // block 0, 1 and 2 of the new run, then the image check
    for (int block = 0; block < 3; ++block)
        EXPECT_EQ(Command(line[block]), CMD_DATA_BLOCK) << "frame " << block;
    EXPECT_EQ(Command(line[3]), CMD_VERIFY);
    EXPECT_TRUE(s->listener.outcomes.empty()) << "the stray confirmation ended the new run";

    s->Receive(MatchingCrcReply(*s));
    s->Receive(Ack(CMD_UPGRADE_VERSION));
    const std::vector<Bytes> closing = s->listener.Take();
    ASSERT_EQ(closing.size(), 2u);
    EXPECT_EQ(Command(closing[0]), CMD_UPGRADE_VERSION);
    EXPECT_EQ(Command(closing[1]), CMD_RUN);
    ASSERT_EQ(s->listener.outcomes.size(), 1u);
    EXPECT_EQ(s->listener.outcomes[0].outcome, UpgradeOutcome::Upgraded);
}

// An extra acknowledgement right behind a block's own: the next block is not skipped, every
// block goes out once, and the run still ends in the check and the closing.
TEST(ExtraBlockAck, SkipsNoBlock) {
    auto s = NewSession();
    s->Load(2500, 1024);
    s->session.StartUpgrade();
    for (int tick = 0; tick < 3; ++tick) {
        s->Tick();
        s->Receive(Ack(CMD_DATA_BLOCK));
        s->Receive(Ack(CMD_DATA_BLOCK)); // the copy
    }
    const std::vector<Bytes> line = s->listener.Take();
    ASSERT_EQ(line.size(), 4u);
    for (int block = 0; block < 3; ++block) {
        EXPECT_EQ(Command(line[block]), CMD_DATA_BLOCK);
        EXPECT_EQ(BlockNumber(line[block]), BlockNumber(line[0]) + block);
    }
    EXPECT_EQ(Command(line[3]), CMD_VERIFY);
}

} // namespace
} // namespace core_test

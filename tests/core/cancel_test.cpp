// A new image or a new block size cancels a run that has not finished: a device must never be
// sent a mixture of two images or of two block sizes, nor be told to take an image it did not
// receive whole in one run. Nothing more goes out for the cancelled run and none of its late
// answers counts until the next start.
#include "tests/core/session_fixture.h"

#include <gtest/gtest.h>

namespace core_test {
namespace {

constexpr int kPastGivingUp = 1300;

// How far the one-block run got before the cancellation.
enum class Reached {
    Nothing,            // never started
    Started,            // block 0 armed
    Ticks,              // started and ticked `ticks` times, the device silent
    AwaitingCheck,      // block 0 acknowledged, CMD_VERIFY out
    CheckUnanswered,    // and the check given up
    CheckFailed,        // the device's CRC did not match
    AwaitingClosing,    // the CRC matched, CMD_UPGRADE_VERSION out
    ClosingUnconfirmed, // and the closing given up
    Upgraded,           // confirmed and told to run
    AlreadyCancelled,   // a block out, then cancelled once
};

struct CancelCase {
    const char *name;
    Reached reached;
    int ticks;
    bool busy;    // TransferBusy() at that moment
    bool cancels; // what CancelUnfinishedTransfer() answers
};

const CancelCase kCancels[] = {
    {"BeforeAnyStart", Reached::Nothing, 0, false, false},
    {"Armed", Reached::Started, 0, true, true},
    {"AwaitingTheFirstAck", Reached::Ticks, 1, true, true},
    {"AwaitingTheLastResend", Reached::Ticks, 1006, true, true},
    {"GivenUp", Reached::Ticks, kPastGivingUp, false, true},
    // The device has every block but has not taken the image yet.
    {"AwaitingTheImageCheck", Reached::AwaitingCheck, 0, false, true},
    {"ImageCheckUnanswered", Reached::CheckUnanswered, 0, false, true},
    {"ImageCheckFailed", Reached::CheckFailed, 0, false, false},
    {"AwaitingTheConfirmation", Reached::AwaitingClosing, 0, false, true},
    {"ClosingUnconfirmed", Reached::ClosingUnconfirmed, 0, false, true},
    {"Upgraded", Reached::Upgraded, 0, false, false},
    {"AlreadyCancelled", Reached::AlreadyCancelled, 0, false, false},
};

// Brings a one-block run as far as the row says.
void Reach(SessionUnderTest &s, const CancelCase &row) {
    s.Load(1000, 1024);
    if (row.reached == Reached::Nothing)
        return;
    s.session.StartUpgrade();
    if (row.reached == Reached::Started)
        return;
    if (row.reached == Reached::Ticks) {
        s.Tick(row.ticks);
        return;
    }
    s.Tick();
    if (row.reached == Reached::AlreadyCancelled) {
        ASSERT_TRUE(s.session.CancelUnfinishedTransfer());
        return;
    }
    s.Receive(Ack(CMD_DATA_BLOCK));
    ASSERT_FALSE(s.listener.frames.empty());
    ASSERT_EQ(Command(s.listener.frames.back()), CMD_VERIFY) << "the image check did not begin";
    switch (row.reached) {
    case Reached::CheckUnanswered:
        s.Tick(kPastGivingUp);
        break;
    case Reached::CheckFailed:
        s.Receive(CrcReply(static_cast<uint16_t>(s.image.Crc() ^ 0x0100)));
        break;
    case Reached::AwaitingClosing:
    case Reached::ClosingUnconfirmed:
    case Reached::Upgraded:
        s.Receive(MatchingCrcReply(s));
        if (row.reached == Reached::ClosingUnconfirmed)
            s.Tick(kPastGivingUp);
        if (row.reached == Reached::Upgraded)
            s.Receive(Ack(CMD_UPGRADE_VERSION));
        break;
    default:
        break;
    }
}

class Cancel : public ::testing::TestWithParam<CancelCase> {
protected:
    std::unique_ptr<SessionUnderTest> s_ = NewSession();
};

TEST_P(Cancel, UnfinishedRunStopsAndIgnoresItsLateAnswers) {
    const CancelCase &row = GetParam();
    Reach(*s_, row);
    s_->listener.Take();

    EXPECT_EQ(s_->session.TransferBusy(), row.busy);
    EXPECT_EQ(s_->session.CancelUnfinishedTransfer(), row.cancels);
    EXPECT_FALSE(s_->session.TransferBusy());
    EXPECT_FALSE(s_->session.RunUnfinished());
    EXPECT_FALSE(s_->session.CancelUnfinishedTransfer()) << "a second cancellation found a run";
    const size_t outcomes = s_->listener.outcomes.size();
    s_->Tick(kPastGivingUp);
    EXPECT_TRUE(s_->listener.Take().empty()) << "something went out after a cancellation";
    EXPECT_EQ(s_->listener.outcomes.size(), outcomes) << "a cancelled run was named ended";

    // The cancelled run's late answers: none counts, none shows, none sends.
    const std::string shown = s_->listener.Text();
    s_->Receive(Ack(CMD_DATA_BLOCK));
    s_->Receive(Ack(CMD_UPGRADE_VERSION));
    EXPECT_EQ(s_->listener.Text(), shown);
    s_->Receive(MatchingCrcReply(*s_));
    s_->Tick(3);
    EXPECT_TRUE(s_->listener.Take().empty());
    EXPECT_EQ(s_->listener.outcomes.size(), outcomes);
    const auto cancelled = [&row](SessionUnderTest &s) {
        Reach(s, row);
        s.session.CancelUnfinishedTransfer();
    };
    const struct {
        const char *name;
        Bytes reply;
    } late[] = {{"a block's acknowledgement", Ack(CMD_DATA_BLOCK)},
                {"the closing confirmation", Ack(CMD_UPGRADE_VERSION)},
                {"the matching CRC", MatchingCrcReply(*s_)}};
    for (const auto &answer : late)
        EXPECT_TRUE(ChangesNothingAhead(cancelled, answer.reply)) << answer.name;

    // The next start begins from block 0.
    s_->session.StartUpgrade();
    s_->Tick();
    const std::vector<Bytes> sent = s_->listener.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(BlockNumber(sent[0]), 0x20);
}

INSTANTIATE_TEST_SUITE_P(States, Cancel, ::testing::ValuesIn(kCancels),
                         [](const ::testing::TestParamInfo<CancelCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace core_test

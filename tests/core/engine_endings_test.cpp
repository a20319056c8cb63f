// Every ending of a run is named once, with its text kept on the status line: upgraded, a
// block given up, an image check failed or unanswered, the closing command unconfirmed.
#include "tests/core/session_fixture.h"

#include <gtest/gtest.h>

namespace core_test {
namespace {

constexpr int32_t kTimeout = UpgradeSession::BLOCK_TIMEOUT_TICKS;
constexpr int32_t kRetries = UpgradeSession::BLOCK_RETRIES;
// From a send to the tick that sends it again.
constexpr int kResendGap = kTimeout + 1;
// The image check and the closing command go out with the acknowledgement that asks for
// them, between two ticks: their time-out starts counting on the next tick.
constexpr int kFollowUpFirstGap = kResendGap + 1;

class Endings : public ::testing::Test {
protected:
    // A two-block image, its blocks sent and acknowledged once each; returns what followed
    // the last acknowledgement: the image check.
    std::vector<Bytes> RunThroughTheBlocks() {
        s_->Load(1500, 1024);
        s_->session.StartUpgrade();
        s_->Tick();
        return s_->AckTwoBlocks();
    }
    // Through the blocks and the image check; returns what followed the device's CRC.
    std::vector<Bytes> RunThroughTheCheck() {
        RunThroughTheBlocks();
        s_->Receive(MatchingCrcReply(*s_));
        return s_->listener.Take();
    }
    const std::vector<UpgradeReport> &Outcomes() const { return s_->listener.outcomes; }

    std::unique_ptr<SessionUnderTest> s_ = NewSession();
};

TEST_F(Endings, ConfirmedClosingIsAnUpgradeReportedOnce) {
    ASSERT_EQ(RunThroughTheCheck(), std::vector<Bytes>{ShortFrame(CMD_UPGRADE_VERSION)});
    s_->Receive(Ack(CMD_UPGRADE_VERSION));
    EXPECT_EQ(s_->listener.Take(), std::vector<Bytes>{ShortFrame(CMD_RUN)});
    ASSERT_EQ(Outcomes().size(), 1u);
    EXPECT_EQ(Outcomes()[0].outcome, UpgradeOutcome::Upgraded);
    EXPECT_EQ(Outcomes()[0].block_count, 2);
    // A second confirmation belongs to no closing command: it ends nothing and sends nothing.
    s_->Receive(Ack(CMD_UPGRADE_VERSION));
    EXPECT_EQ(Outcomes().size(), 1u);
    EXPECT_TRUE(s_->listener.Take().empty());
}

TEST_F(Endings, SilentDeviceGivesTheBlockUpAfterItsLastResend) {
    s_->Load(1500, 1024);
    s_->session.StartUpgrade();
    s_->Tick();
    s_->Tick(kResendGap * kRetries); // the five re-sends
    EXPECT_EQ(s_->listener.Take().size(), 1u + kRetries);
    s_->Tick(kTimeout - 1);
    EXPECT_TRUE(Outcomes().empty()) << "given up before the last re-send's time-out";
    s_->Tick();
    ASSERT_EQ(Outcomes().size(), 1u);
    EXPECT_EQ(Outcomes()[0].outcome, UpgradeOutcome::BlockGivenUp);
    EXPECT_EQ(Outcomes()[0].block_index, 0);
    EXPECT_EQ(Outcomes()[0].blocks_acknowledged, 0);
    EXPECT_EQ(s_->listener.Text(), "第1块数据发送失败：设备无应答！共2块\r\n"
                                   "升级未完成，请检查连接和波特率后重新开始升级！");
    EXPECT_EQ(s_->listener.Ticks(), STATUS_KEEP);
    s_->Tick(kTimeout * 3);
    EXPECT_EQ(Outcomes().size(), 1u) << "the ending is reported once";
    EXPECT_TRUE(s_->listener.Take().empty());
}

TEST_F(Endings, ImageCheckIsResentLikeABlockThenNamedUnanswered) {
    const std::vector<Bytes> after = RunThroughTheBlocks();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(Command(after[0]), CMD_VERIFY);
    s_->Tick(kFollowUpFirstGap + kResendGap * (kRetries - 1));
    const std::vector<Bytes> resent = s_->listener.Take();
    ASSERT_EQ(resent.size(), static_cast<size_t>(kRetries));
    for (const Bytes &frame : resent)
        EXPECT_EQ(frame, after[0]);
    EXPECT_TRUE(Outcomes().empty());
    s_->Tick(kTimeout);
    ASSERT_EQ(Outcomes().size(), 1u);
    EXPECT_EQ(Outcomes()[0].outcome, UpgradeOutcome::ImageCheckUnanswered);
    EXPECT_EQ(s_->listener.Text(), "固件校验无应答，升级未完成！\r\n请检查连接后重新开始升级！");
    EXPECT_TRUE(s_->listener.Take().empty()) << "the device was told to take an unchecked image";
}

TEST_F(Endings, ImageCheckSurvivesALostReply) {
    RunThroughTheBlocks();
    s_->Tick(kFollowUpFirstGap); // the first reply was lost: the check goes again
    ASSERT_EQ(s_->listener.Take().size(), 1u);
    s_->Receive(CrcReply(s_->image.Crc()));
    EXPECT_EQ(s_->listener.Take(), std::vector<Bytes>{ShortFrame(CMD_UPGRADE_VERSION)});
    EXPECT_TRUE(Outcomes().empty());
}

struct SpanCase {
    const char *name;
    bool whole_blocks; // the device hashes its whole zero-filled blocks
    bool corrupt;      // and holds a wrong byte
    bool closes;
};

const SpanCase kSpans[] = {
    {"ImageLength", false, false, true},
    {"WholeBlocks", true, false, true},
    {"ImageLengthWithAWrongByte", false, true, false},
    {"WholeBlocksWithAWrongByte", true, true, false},
};

class CheckSpans : public Endings, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(CheckSpans, EitherSpanOfTheImageIsAMatch) {
    const SpanCase &c = GetParam();
    RunThroughTheBlocks();
    FirmwareImage held = s_->image;
    if (c.corrupt)
        held.bytes[700] ^= 0x40;
    s_->Receive(CrcReply(c.whole_blocks ? held.WholeBlocksCrc() : held.Crc()));
    const std::vector<Bytes> sent = s_->listener.Take();
    if (c.closes) {
        EXPECT_EQ(sent, std::vector<Bytes>{ShortFrame(CMD_UPGRADE_VERSION)});
        EXPECT_NE(s_->listener.Text().find("校验正确"), std::string::npos);
        EXPECT_TRUE(Outcomes().empty());
        return;
    }
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(Outcomes().size(), 1u);
    EXPECT_EQ(Outcomes()[0].outcome, UpgradeOutcome::ImageCheckFailed);
    EXPECT_NE(s_->listener.Text().find("校验错误"), std::string::npos);
    EXPECT_EQ(s_->listener.Ticks(), STATUS_KEEP);
}

INSTANTIATE_TEST_SUITE_P(Devices, CheckSpans, ::testing::ValuesIn(kSpans),
                         [](const ::testing::TestParamInfo<SpanCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Endings, UnconfirmedClosingIsNamedAfterTheBlockTimeout) {
    for (const int32_t resends : {0, kRetries}) {
        SCOPED_TRACE(resends);
        s_ = NewSession();
        s_->session.options.closing_resends = resends;
        RunThroughTheCheck();
        s_->Tick(resends > 0 ? kFollowUpFirstGap + kResendGap * (resends - 1) + kTimeout - 1
                             : kTimeout);
        EXPECT_EQ(s_->listener.Take().size(), static_cast<size_t>(resends));
        EXPECT_TRUE(Outcomes().empty());
        s_->Tick();
        ASSERT_EQ(Outcomes().size(), 1u);
        EXPECT_EQ(Outcomes()[0].outcome, UpgradeOutcome::ClosingUnconfirmed);
        EXPECT_EQ(s_->listener.Text(), "设备未确认升级完成！共2块\r\n请检查设备后重新开始升级！");
        // A confirmation that comes late still counts.
        s_->Receive(Ack(CMD_UPGRADE_VERSION));
        ASSERT_EQ(Outcomes().size(), 2u);
        EXPECT_EQ(Outcomes()[1].outcome, UpgradeOutcome::Upgraded);
    }
}

TEST_F(Endings, StartWhileTheImageCheckIsPendingChecksTheNewRunToo) {
    const std::vector<Bytes> check = RunThroughTheBlocks();
    ASSERT_EQ(check.size(), 1u);
    ASSERT_EQ(Command(check[0]), CMD_VERIFY) << "the image check did not begin";

    // Started again with the check pending: the first run's answers are no longer awaited,
    // and the new run ends in its own check, although each of its blocks goes once.
    s_->session.StartUpgrade();
    s_->Receive(MatchingCrcReply(*s_));
    EXPECT_TRUE(s_->listener.Take().empty()) << "the first run's CRC closed the new run";
    s_->Tick();
    s_->Receive(Ack(CMD_DATA_BLOCK));
    s_->Tick();
    s_->listener.Take();
    s_->Receive(Ack(CMD_DATA_BLOCK));
    const std::vector<Bytes> sent = s_->listener.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Command(sent[0]), CMD_VERIFY);
}

} // namespace
} // namespace core_test

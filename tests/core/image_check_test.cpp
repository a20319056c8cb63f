// An acknowledgement names no block: once a block has gone out twice, or an earlier run was
// cut short, an answer may have been an extra copy's, taken for the next block's. So every run
// asks for the device's CRC of the image after its last acknowledgement, and the answer
// decides whether the device is told to take the image.
#include "tests/core/session_fixture.h"

#include <gtest/gtest.h>

namespace core_test {
namespace {

// Two blocks of 1024 bytes.
constexpr uint32_t kImageLength = 1500;

enum class History { EveryBlockOnce, FirstBlockSentTwice, RestartedMidRun };

class ImageCheck : public ::testing::Test {
protected:
    void SetUp() override { s_->Load(kImageLength, 1024); }

    // Runs the whole image through and returns what followed the last acknowledgement.
    std::vector<Bytes> RunToTheEnd(History run) {
        s_->session.StartUpgrade();
        s_->Tick();
        if (run == History::FirstBlockSentTwice)
            s_->Tick(201); // the first re-send of block 0
        if (run == History::RestartedMidRun) {
            s_->Receive(Ack(CMD_DATA_BLOCK));
            s_->Tick();
            s_->session.StartUpgrade();
            s_->Tick();
        }
        return s_->AckTwoBlocks();
    }

    std::unique_ptr<SessionUnderTest> s_ = NewSession();
};

Bytes VerifyFrame(uint32_t length) {
    Bytes frame(VERIFY_FRAME_SIZE);
    frame.resize(BuildVerifyFrame(frame.data(), frame.size(), length));
    return frame;
}

struct HistoryCase {
    const char *name;
    History run;
};

const HistoryCase kHistories[] = {
    {"EveryBlockOnce", History::EveryBlockOnce},
    {"ABlockSentTwice", History::FirstBlockSentTwice},
    {"ARunRestartedMidway", History::RestartedMidRun},
};

class Closing : public ImageCheck, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(Closing, LastAcknowledgementAsksForTheDevicesCrcFirst) {
    EXPECT_EQ(RunToTheEnd(GetParam().run), std::vector<Bytes>{VerifyFrame(kImageLength)});
    EXPECT_TRUE(s_->session.RunUnfinished()) << "the run ended before the check was answered";
    EXPECT_EQ(s_->listener.Text(), "第2块数据发送成功！共2块");
    EXPECT_TRUE(s_->listener.outcomes.empty());
}

INSTANTIATE_TEST_SUITE_P(Runs, Closing, ::testing::ValuesIn(kHistories),
                         [](const ::testing::TestParamInfo<HistoryCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ImageCheck, DeviceHoldingTheImageIsToldToTakeItOnce) {
    RunToTheEnd(History::FirstBlockSentTwice);
    s_->Receive(CrcReply(s_->image.Crc()));
    EXPECT_EQ(s_->listener.Take(), std::vector<Bytes>{ShortFrame(CMD_UPGRADE_VERSION)});
    EXPECT_TRUE(s_->session.RunUnfinished()) << "the run ended before the closing was confirmed";

    // A second answer, asked for by nobody, finishes nothing again.
    s_->Receive(CrcReply(s_->image.Crc()));
    EXPECT_TRUE(s_->listener.Take().empty());
    EXPECT_TRUE(s_->listener.outcomes.empty());
}

TEST_F(ImageCheck, DeviceWithAHoleInTheImageIsNeverToldToTakeIt) {
    RunToTheEnd(History::FirstBlockSentTwice);
    const uint16_t wrong = static_cast<uint16_t>(s_->image.Crc() ^ 0x0100);
    s_->Receive(CrcReply(wrong));
    EXPECT_TRUE(s_->listener.Take().empty());
    EXPECT_NE(s_->listener.Text().find("校验错误"), std::string::npos) << s_->listener.Text();
    ASSERT_EQ(s_->listener.outcomes.size(), 1u);
    EXPECT_EQ(s_->listener.outcomes[0].outcome, UpgradeOutcome::ImageCheckFailed);
    EXPECT_EQ(s_->listener.outcomes[0].device_crc, wrong);
    EXPECT_EQ(s_->listener.outcomes[0].image_crc, s_->image.Crc());
    s_->Tick(UpgradeSession::BLOCK_TIMEOUT_TICKS * 7);
    EXPECT_TRUE(s_->listener.Take().empty());
    // Neither a late right answer nor a confirmation makes it take the image after all.
    s_->Receive(CrcReply(s_->image.Crc()));
    s_->Receive(Ack(CMD_UPGRADE_VERSION));
    EXPECT_TRUE(s_->listener.Take().empty());
    EXPECT_EQ(s_->listener.outcomes.size(), 1u);
}

} // namespace
} // namespace core_test

// An acknowledgement names no block: once a block of a run has gone out twice (or an earlier
// run was cut short), an answer may have been an extra copy's, taken for the next block's.
// Then the device's CRC of the image decides whether it is told to take the image.
#include "tests/engine/engine_line.h"

#include "app/window_image.h"
#include "protocol/crc16.h"
#include "protocol/frames.h"

namespace engine_test {
namespace {

// Two blocks of 1024 bytes.
constexpr size_t kImageLength = 1500;

enum class History { EveryBlockOnce, FirstBlockSentTwice, RestartedMidRun };

class ImageCheck : public EngineLine {
protected:
    void SetUp() override {
        EngineLine::SetUp();
        LoadImage(PatternImage(kImageLength), 1024);
        // The file choice keeps the image's CRC; the image here was put in place directly.
        dlg_->m_wSourceCrc = Crc16(WindowImage.bytes, WindowImage.length);
    }

    // Runs the whole image through and returns what followed the last acknowledgement.
    std::vector<SentFrame> RunToTheEnd(History run) {
        dlg_->OnStartUpgrade();
        Tick();
        if (run == History::FirstBlockSentTwice)
            Tick(201); // the first re-send of block 0
        if (run == History::RestartedMidRun) {
            Acknowledge(ACK_BLOCK);
            Tick();
            dlg_->OnStartUpgrade();
            Tick();
        }
        Acknowledge(ACK_BLOCK);
        Tick();
        TakeSent();
        Acknowledge(ACK_BLOCK);
        return TakeSent();
    }

    void DeviceAnswersCrc(uint16_t crc) {
        const uint8_t payload[] = {static_cast<uint8_t>(crc & 0xFF),
                                   static_cast<uint8_t>(crc >> 8)};
        std::vector<uint8_t> reply(MAX_SUM_FRAME_SIZE);
        reply.resize(
            BuildSumFrame(reply.data(), reply.size(), RPL_VERIFY, payload, sizeof payload));
        Receive(reply);
    }
};

std::vector<uint8_t> VerifyFrame(uint32_t length) {
    std::vector<uint8_t> frame(VERIFY_FRAME_SIZE);
    frame.resize(BuildVerifyFrame(frame.data(), frame.size(), length));
    return frame;
}

struct ClosingCase {
    const char *name;
    History run;
    bool checked;
};

const ClosingCase kClosings[] = {
    {"EveryBlockOnceTakesTheImageAtOnce", History::EveryBlockOnce, false},
    {"ABlockSentTwiceChecksFirst", History::FirstBlockSentTwice, true},
    {"ARunRestartedMidwayChecksFirst", History::RestartedMidRun, true},
};

class Closing : public ImageCheck, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(Closing, LastAcknowledgementClosesOrAsksForTheDevicesCrc) {
    const std::vector<SentFrame> sent = RunToTheEnd(GetParam().run);
    ASSERT_EQ(sent.size(), 1u);
    if (GetParam().checked)
        EXPECT_EQ(sent[0].bytes, VerifyFrame(kImageLength));
    else
        EXPECT_EQ(sent[0].bytes, ShortFrame(CMD_UPGRADE_VERSION));
}

INSTANTIATE_TEST_SUITE_P(Runs, Closing, ::testing::ValuesIn(kClosings),
                         [](const ::testing::TestParamInfo<ClosingCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ImageCheck, DeviceHoldingTheImageIsToldToTakeItOnce) {
    RunToTheEnd(History::FirstBlockSentTwice);
    DeviceAnswersCrc(dlg_->m_wSourceCrc);
    const std::vector<SentFrame> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, ShortFrame(CMD_UPGRADE_VERSION));

    // A second answer, asked for by nobody, finishes nothing again.
    DeviceAnswersCrc(dlg_->m_wSourceCrc);
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(ImageCheck, DeviceWithAHoleInTheImageIsNeverToldToTakeIt) {
    RunToTheEnd(History::FirstBlockSentTwice);
    DeviceAnswersCrc(static_cast<uint16_t>(dlg_->m_wSourceCrc ^ 0x0100));
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_NE(Status().find("校验错误"), std::string::npos) << Status();
    Tick(CComDlgDlg::BLOCK_TIMEOUT_TICKS * 7);
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(ImageCheck, ImageChangedDuringTheCheckCancelsIt) {
    RunToTheEnd(History::FirstBlockSentTwice);
    EXPECT_TRUE(dlg_->CancelUnfinishedTransfer()) << "the device has not taken the image yet";
    DeviceAnswersCrc(dlg_->m_wSourceCrc);
    EXPECT_TRUE(TakeSent().empty());
    Acknowledge(ACK_BLOCK);
    EXPECT_TRUE(TakeSent().empty());
}

} // namespace
} // namespace engine_test

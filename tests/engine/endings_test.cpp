// A run that does not end in success says so on the status line, and the text stays until
// the user's next action: a person must never take a device holding half an image for a
// slow upgrade.
#include "tests/engine/engine_line.h"

#include "app/window_image.h"
#include "protocol/crc16.h"
#include "protocol/frames.h"

namespace engine_test {
namespace {

constexpr int kTimeout = CComDlgDlg::BLOCK_TIMEOUT_TICKS;
constexpr int kRetries = CComDlgDlg::BLOCK_RETRIES;

enum class Silence { FromTheFirstBlock, AfterTheLastBlockWithACheck, AfterTheClosingCommand };

struct EndingCase {
    const char *name;
    Silence silence;
    UpgradeOutcome outcome;
    const char *text_start;
};

const EndingCase kEndings[] = {
    {"BlockGivenUp", Silence::FromTheFirstBlock, UpgradeOutcome::BlockGivenUp,
     "第1块数据发送失败：设备无应答！共2块"},
    {"ImageCheckUnanswered", Silence::AfterTheLastBlockWithACheck,
     UpgradeOutcome::ImageCheckUnanswered, "固件校验无应答，升级未完成！"},
    {"ClosingUnconfirmed", Silence::AfterTheClosingCommand, UpgradeOutcome::ClosingUnconfirmed,
     "设备未确认升级完成！共2块"},
};

class Endings : public EngineLine, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(Endings, TheWindowNamesTheFailureAndKeepsIt) {
    const EndingCase &c = GetParam();
    LoadImage(PatternImage(1500), 1024);
    dlg_->m_wSourceCrc = Crc16(WindowImage.bytes, WindowImage.length);
    dlg_->OnStartUpgrade();
    Tick();
    if (c.silence != Silence::FromTheFirstBlock) {
        if (c.silence == Silence::AfterTheLastBlockWithACheck)
            Tick(kTimeout + 1); // block 0 goes twice: the end waits for the image check
        Acknowledge(ACK_BLOCK);
        Tick();
        Acknowledge(ACK_BLOCK);
    }
    // Long enough for every re-send and the last time-out, whichever ending it is.
    Tick((kTimeout + 2) * (kRetries + 1));

    ASSERT_TRUE(dlg_->m_bOutcomeReported);
    EXPECT_EQ(dlg_->m_LastOutcome.outcome, c.outcome);
    EXPECT_EQ(Status().rfind(c.text_start, 0), 0u) << Status();
    EXPECT_EQ(StatusTicks, STATUS_KEEP);
    // The status countdown runs on and the text stays.
    for (int i = 0; i < 100; ++i)
        dlg_->SendMessage(WM_TIMER, TIMER_STATUS, 0);
    EXPECT_EQ(Status().rfind(c.text_start, 0), 0u) << Status();
}

INSTANTIATE_TEST_SUITE_P(Silences, Endings, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndingCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace engine_test

// What each acknowledgement does, whatever state the transfer is in.
#include "tests/engine/engine_line.h"

#include "platform/framework/qt/afx_qt.h"
#include "protocol/frames.h"

#include <QMetaObject>
#include <QPlainTextEdit>

namespace engine_test {
namespace {

const char kSuccess[] = "固件程序升级成功！\r\n已成功运行程序！\r\n如需再次连接请先断电！";
const char kUntouched[] = "状态未变";

// Everything of the engine that an acknowledgement could change.
struct EngineState {
    int32_t count, index, send, retries, timeout;
    // Compared as an address: equality shows that the pointer has not moved, not that the bytes
    // behind it are the same.
    const uint8_t *data;
    bool accept;

    explicit EngineState(const CComDlgDlg &d)
        : count(d.m_nBlockCount), index(d.m_nBlockIndex), send(d.m_bSendBlock),
          retries(d.m_nRetriesLeft), timeout(d.m_nTimeoutTicks), data(d.m_pBlockData),
          accept(d.m_bAcceptBlockAcks) {}
    bool operator==(const EngineState &o) const {
        return count == o.count && index == o.index && send == o.send && retries == o.retries &&
               timeout == o.timeout && data == o.data && accept == o.accept;
    }
};

// The states an acknowledgement can find the engine in, each reached through the window.
enum class Moment { BeforeAnyStart, AwaitingBlockAck, AfterLastBlock };

class Acks : public EngineLine {
protected:
    // A two-block image, brought to the given moment.
    void Reach(Moment moment) {
        // 1500 bytes in blocks of 1024 give two: 1024 bytes, then the remaining 476 with zeros
        // behind them.
        LoadImage(PatternImage(1500), 1024);
        if (moment == Moment::BeforeAnyStart)
            return;
        dlg_->OnStartUpgrade();
        // The first tick sends block 0; the other 36 pass while its acknowledgement is awaited, so
        // the transfer is caught in the middle of a wait.
        Tick(37);
        if (moment == Moment::AfterLastBlock) {
            // This acknowledgement releases block 1, which leaves on the next tick; the second one
            // completes the image and sends the closing command at once.
            Acknowledge(ACK_BLOCK);
            Tick();
            Acknowledge(ACK_BLOCK);
        }
        // Frames from the way here are dropped, so a later TakeSent returns only what the tested
        // acknowledgement caused.
        TakeSent();
    }
};

// Reach has used up both acknowledgements that the two-block image needs, so the one sent here is
// a third: the number shown rises to 3 while the total stays 2.
TEST_F(Acks, AckAfterTheLastBlockCountsOnAndSendsTheClosingCommandAgain) {
    Reach(Moment::AfterLastBlock);
    Acknowledge(ACK_BLOCK);
    EXPECT_EQ(Status(), "第3块数据发送成功！共2块");
    const std::vector<SentFrame> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, ShortFrame(CMD_UPGRADE_VERSION));
    // Two ticks beyond the time-out, so a block still waiting for its acknowledgement would go out
    // again and be seen.
    Tick(CComDlgDlg::BLOCK_TIMEOUT_TICKS + 2);
    EXPECT_TRUE(TakeSent().empty()) << "no block follows, the image is complete";
}

struct ConfirmationCase {
    const char *name;
    Moment moment;
};

const ConfirmationCase kConfirmations[] = {
    {"BeforeAnyStart", Moment::BeforeAnyStart},
    {"WhileABlockAwaitsItsAck", Moment::AwaitingBlockAck},
    {"AfterTheLastBlock", Moment::AfterLastBlock},
};

class Confirmation : public Acks, public ::testing::WithParamInterface<ConfirmationCase> {};

TEST_P(Confirmation, ShowsTheSuccessForGoodThenTellsTheDeviceToRun) {
    Reach(GetParam().moment);
    const EngineState before(*dlg_);

    // When the success text appears, the window sends a frame of its own: the line then
    // shows whether CMD_RUN had already gone out by that moment.
    auto *status =
        qobject_cast<QPlainTextEdit *>(AfxWidgetFromHandle(dlg_->m_editStatus.GetSafeHwnd()));
    ASSERT_NE(status, nullptr);
    // Limits the probe to one frame, even if the text changes again later or from within the
    // handler.
    bool seen = false;
    // With no receiver object the lambda runs directly inside the text change, so its frame is
    // written before the engine goes on to its next step.
    const QMetaObject::Connection watch =
        QObject::connect(status, &QPlainTextEdit::textChanged, [&] {
            if (!seen && Status() == kSuccess) {
                seen = true;
                dlg_->SendVerify();
            }
        });
    Acknowledge(ACK_UPGRADE_VERSION);
    // The lambda holds seen by reference and the window lives on until TearDown, so the connection
    // has to end before this function returns.
    QObject::disconnect(watch);

    EXPECT_EQ(Status(), kSuccess);
    EXPECT_EQ(StatusTicks, STATUS_KEEP);
    const std::vector<SentFrame> sent = TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].command(), CMD_VERIFY) << "the success text came after CMD_RUN";
    EXPECT_EQ(sent[1].bytes, ShortFrame(CMD_RUN));
    EXPECT_TRUE(EngineState(*dlg_) == before) << "the confirmation changes no counter";
}

INSTANTIATE_TEST_SUITE_P(Moments, Confirmation, ::testing::ValuesIn(kConfirmations),
                         [](const ::testing::TestParamInfo<ConfirmationCase> &info) {
                             return std::string(info.param.name);
                         });

struct IgnoredCase {
    const char *name;
    Moment moment;
    // Travels as the payload of a well-formed RPL_BLOCK_ACK frame, so the test is about the
    // acknowledged code, not about a damaged frame.
    uint8_t code;
};

const IgnoredCase kIgnored[] = {
    // Nothing has been sent: telling the device to take an image would finish a stranger's.
    {"BlockAckBeforeAnyStart", Moment::BeforeAnyStart, ACK_BLOCK},
    {"UnknownCommandDuringATransfer", Moment::AwaitingBlockAck, 0x55},
    {"VerifyCodeDuringATransfer", Moment::AwaitingBlockAck, CMD_VERIFY},
    {"UnknownCommandAfterTheLastBlock", Moment::AfterLastBlock, 0x00},
};

class Ignored : public Acks, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(Ignored, ChangesNothingShowsNothingSendsNothing) {
    Reach(GetParam().moment);
    // A known text set before the reply: a message caused by the reply would replace it.
    dlg_->ShowStatus(kUntouched, STATUS_KEEP);
    const EngineState before(*dlg_);

    Acknowledge(GetParam().code);

    EXPECT_EQ(Status(), kUntouched);
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_TRUE(EngineState(*dlg_) == before);
}

INSTANTIATE_TEST_SUITE_P(Replies, Ignored, ::testing::ValuesIn(kIgnored),
                         [](const ::testing::TestParamInfo<IgnoredCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace engine_test

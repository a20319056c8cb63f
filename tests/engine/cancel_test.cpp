// Changes under a transfer: a device must never be sent a mixture of two images or of two
// block sizes, nor be told to finish an image it did not receive whole in one run. A new
// image or a new block size cancels a transfer that has not finished; its late
// acknowledgements are ignored until the start button is pressed again.
#include "tests/engine/engine_line.h"

#include "app/window_image.h"
#include "protocol/frames.h"
#include "serial/port_control.h"

#include <fstream>

namespace engine_test {
namespace {

const char kUntouched[] = "状态未变";
constexpr int kPastGivingUp = 1300;

struct CancelCase {
    const char *name;
    bool start;
    int ticks;
    bool acknowledged;     // the one block was acknowledged
    bool cancelled_before; // CancelUnfinishedTransfer already ran once
    bool busy;             // TransferBusy() at that moment
    bool cancels;          // what CancelUnfinishedTransfer() answers
    bool late_ack_closes;  // an acknowledgement afterwards still sends CMD_UPGRADE_VERSION
};

const CancelCase kCancels[] = {
    {"BeforeAnyStart", false, 0, false, false, false, false, false},
    {"Armed", true, 0, false, false, true, true, false},
    {"AwaitingTheFirstAck", true, 1, false, false, true, true, false},
    {"AwaitingTheLastResend", true, 1006, false, false, true, true, false},
    {"GivenUp", true, kPastGivingUp, false, false, false, true, false},
    {"AllBlocksAcknowledged", true, 1, true, false, false, false, true},
    {"AlreadyCancelled", true, 1, false, true, false, false, false},
};

class Cancel : public EngineLine, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(Cancel, UnfinishedTransferStopsAndIgnoresItsLateAcks) {
    const CancelCase &row = GetParam();
    LoadImage(PatternImage(1000), 1024);
    if (row.start)
        dlg_->OnStartUpgrade();
    Tick(row.ticks);
    if (row.acknowledged)
        Acknowledge(ACK_BLOCK);
    if (row.cancelled_before)
        dlg_->CancelUnfinishedTransfer();
    TakeSent();

    EXPECT_EQ(dlg_->TransferBusy(), row.busy);
    EXPECT_EQ(dlg_->CancelUnfinishedTransfer(), row.cancels);
    EXPECT_FALSE(dlg_->TransferBusy());
    Tick(kPastGivingUp);
    EXPECT_TRUE(TakeSent().empty()) << "nothing goes out after a cancellation";

    dlg_->ShowStatus(kUntouched, STATUS_KEEP);
    Acknowledge(ACK_BLOCK);
    const std::vector<SentFrame> sent = TakeSent();
    if (row.late_ack_closes) {
        EXPECT_EQ(Status(), "第2块数据发送成功！共1块");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes, ShortFrame(CMD_UPGRADE_VERSION));
    } else {
        EXPECT_EQ(Status(), kUntouched);
        EXPECT_TRUE(sent.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(States, Cancel, ::testing::ValuesIn(kCancels),
                         [](const ::testing::TestParamInfo<CancelCase> &info) {
                             return std::string(info.param.name);
                         });

class ChangesUnderATransfer : public EngineLine {
protected:
    void Click(int id) { dlg_->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }

    // A firmware file in the test's own folder; the file dialog answers with it.
    std::string WriteFile(const std::string &name, const std::vector<uint8_t> &bytes) {
        const std::string path = ports_.config_home() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    void AnswerFileDialogWith(const std::string &path) {
        AfxSetFileDialogHook([this, path](std::string &chosen) {
            ++dialogs_;
            chosen = path;
            return true;
        });
    }
    void TearDown() override {
        AfxSetFileDialogHook(nullptr);
        EngineLine::TearDown();
    }

    int dialogs_ = 0;
};

TEST_F(ChangesUnderATransfer, FileButtonOpensNoDialogWhileBlocksGoOut) {
    const std::vector<uint8_t> image = PatternImage(2500);
    AnswerFileDialogWith(WriteFile("a.bin", image));
    Click(IDC_BTN_CHOOSE_FILE);
    ASSERT_EQ(dialogs_, 1);
    Click(IDC_BTN_START);
    Tick();
    TakeSent();
    dlg_->ShowStatus(kUntouched, STATUS_KEEP);

    Click(IDC_BTN_CHOOSE_FILE);
    EXPECT_EQ(dialogs_, 1) << "no dialog while an upgrade is in progress";
    EXPECT_NE(Status(), kUntouched) << "the user is told why nothing opened";

    Acknowledge(ACK_BLOCK);
    EXPECT_EQ(Status(), "第1块数据发送成功！共3块");
    ASSERT_EQ(TickAndTake().at(0).block_number(), 0x21);
}

TEST_F(ChangesUnderATransfer, FileChosenAfterGivingUpCancelsTheOldTransfer) {
    AnswerFileDialogWith(WriteFile("a.bin", PatternImage(2500)));
    Click(IDC_BTN_CHOOSE_FILE);
    Click(IDC_BTN_START);
    Tick(kPastGivingUp);
    TakeSent();

    std::vector<uint8_t> second(1800, 0x5C);
    AnswerFileDialogWith(WriteFile("b.bin", second));
    Click(IDC_BTN_CHOOSE_FILE);
    ASSERT_EQ(ImageLength, second.size());
    dlg_->ShowStatus(kUntouched, STATUS_KEEP);

    // The old transfer's acknowledgement must not send a block of the new image.
    Acknowledge(ACK_BLOCK);
    EXPECT_EQ(Status(), kUntouched);
    Tick(kPastGivingUp);
    EXPECT_TRUE(TakeSent().empty());

    Click(IDC_BTN_START);
    const std::vector<SentFrame> sent = TickAndTake();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].block_number(), 0x20);
    second.resize(1024);
    EXPECT_TRUE(sent[0].data() == second);
}

TEST_F(ChangesUnderATransfer, PortReopenedWithAnotherBlockSizeCancelsTheTransfer) {
    dlg_->SendMessage(WM_COMMAND, IDOK, 0); // close, so the model can change
    dlg_->m_cbModel.SetCurSel(8);           // QZ-Kite: 1024-byte blocks
    dlg_->SendMessage(WM_COMMAND, IDOK, 0);
    LoadImage(PatternImage(5000), BlockSize);
    ASSERT_EQ(BlockSize, 1024);
    Click(IDC_BTN_START);
    Tick();
    TakeSent();

    dlg_->SendMessage(WM_COMMAND, IDOK, 0);
    dlg_->m_cbModel.SetCurSel(4); // QZ-Egret: 2048-byte blocks
    dlg_->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PortOpen);
    ASSERT_EQ(BlockSize, 2048);
    EXPECT_FALSE(dlg_->TransferBusy());
    const std::string told = Status();
    EXPECT_FALSE(told.empty()) << "the user learns that the transfer was cancelled";

    Acknowledge(ACK_BLOCK);
    EXPECT_EQ(Status(), told);
    Tick(kPastGivingUp);
    EXPECT_TRUE(TakeSent().empty()) << "no block of the other size goes out";

    Click(IDC_BTN_START);
    const std::vector<SentFrame> sent = TickAndTake();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].block_number(), 0x10);
    EXPECT_EQ(sent[0].data().size(), 2048u);
}

TEST_F(ChangesUnderATransfer, ClosingThePortEndsTheRunAndAReopenedPortCarriesNothingOfIt) {
    const std::vector<uint8_t> image = PatternImage(2500);
    LoadImage(image, BlockSize);
    Click(IDC_BTN_START);
    Tick();
    TakeSent();

    dlg_->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_FALSE(PortOpen);
    EXPECT_EQ(Status(), "串口已关闭，升级已取消");
    Tick(300);
    dlg_->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PortOpen);
    // Past the time-outs of the first two re-sends: a run that went on would send here.
    Tick(402);
    EXPECT_TRUE(TakeSent().empty());

    Click(IDC_BTN_START);
    const std::vector<SentFrame> sent = TickAndTake();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].block_number(), 0x20);
    EXPECT_TRUE(sent[0].data() == std::vector<uint8_t>(image.begin(), image.begin() + 1024));
}

} // namespace
} // namespace engine_test

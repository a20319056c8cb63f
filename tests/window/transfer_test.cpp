// The window's share of an upgrade: the start button begins a run, the transfer timer drives
// the session, the status line shows and keeps what the session reports, and a new file or a
// model with another block size cancels a run that has not finished.
#include "app/window_image.h"
#include "platform/framework/qt/afx_qt.h"
#include "protocol/frames.h"
#include "tests/support/window_on_pty.h"

#include <QMetaObject>
#include <QPlainTextEdit>

#include <fstream>

namespace window_test {
namespace {

using qz_test::Bytes;

const char kUntouched[] = "状态未变";
const char kSuccess[] = "固件程序升级成功！\r\n已成功运行程序！\r\n如需再次连接请先断电！";
constexpr int kPastGivingUp = 1300;
constexpr int kRowEgret = 4; // 2048-byte blocks
constexpr int kRowKite = 8;  // 1024-byte blocks

// A recognisable image: no byte is 0, so the zero fill behind it stands out.
Bytes PatternImage(size_t length) {
    Bytes image(length);
    for (size_t i = 0; i < length; ++i)
        image[i] = static_cast<uint8_t>(1 + (i * 7 + i / 251) % 255);
    return image;
}

Bytes Reply(uint8_t type, const Bytes &payload) {
    Bytes frame(MAX_SUM_FRAME_SIZE);
    frame.resize(BuildSumFrame(frame.data(), frame.size(), type, payload.data(), payload.size()));
    return frame;
}

Bytes ShortFrame(uint8_t command) {
    Bytes frame(SHORT_COMMAND_FRAME_SIZE);
    frame.resize(BuildShortCommandFrame(frame.data(), frame.size(), command));
    return frame;
}

uint8_t CommandOf(const Bytes &frame) {
    return frame.size() > 4 ? frame[4] : 0;
}
uint8_t BlockNumberOf(const Bytes &frame) {
    return frame.size() > 5 ? frame[5] : 0;
}
// The data bytes of a CMD_DATA_BLOCK frame.
Bytes DataOf(const Bytes &frame) {
    if (frame.size() <= DATA_BLOCK_OVERHEAD)
        return {};
    return Bytes(frame.begin() + 6, frame.end() - 3);
}

// The window's port opened with its button on a pseudo-terminal, the test playing the device;
// the window's timers stopped, so a transfer tick is a call of the timer's handler.
class Transfer : public qz_test::WindowOnPty<> {
protected:
    static constexpr int kCom = 9;

    void SetUp() override {
        WindowOnPty::SetUp();
        AddPort(kCom);
        OpenWindow();
        ASSERT_EQ(window().m_cbPort.GetCount(), 1);
        Click(IDOK);
        ASSERT_TRUE(PortOpen) << "the open button did not open COM" << kCom;
        device_ = std::make_unique<qz_test::DeviceEnd>(window(), *ptys_.at(kCom));
    }
    void TearDown() override {
        WindowOnPty::TearDown();
        // Nothing of this test's image may leak into the next one.
        WindowImage.Clear();
    }

    // Closes and opens the port with its button, with that model chosen while it is closed.
    void ReopenWithModel(int row) {
        Click(IDOK);
        ASSERT_FALSE(PortOpen);
        window().m_cbModel.SetCurSel(row);
        Click(IDOK);
        ASSERT_TRUE(PortOpen);
    }

    // A firmware file in the test's own folder.
    std::string WriteFile(const std::string &name, const Bytes &bytes) {
        const std::string path = ports_.config_home() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    void ChooseImage(const std::string &name, const Bytes &bytes) {
        ChooseFile(WriteFile(name, bytes));
        ASSERT_EQ(WindowImage.length, bytes.size());
    }

    void TransferTick(int count = 1) {
        for (int i = 0; i < count; ++i)
            window().OnTimer(TIMER_TRANSFER);
    }
    // What the window wrote since the last call, cut into frames.
    std::vector<Bytes> Frames() {
        const Bytes sent = TakeSent();
        std::vector<Bytes> frames;
        size_t at = 0;
        while (at + 4 <= sent.size()) {
            EXPECT_TRUE(sent[at] == FRAME_START_1 && sent[at + 1] == FRAME_START_2)
                << "bytes on the line that do not start a frame";
            const size_t total = 2 + (sent[at + 2] | sent[at + 3] << 8);
            if (at + total > sent.size())
                break;
            frames.emplace_back(sent.begin() + static_cast<long>(at),
                                sent.begin() + static_cast<long>(at + total));
            at += total;
        }
        EXPECT_EQ(at, sent.size()) << "a frame was cut short";
        return frames;
    }
    std::vector<Bytes> TickAndTake() {
        TransferTick();
        return Frames();
    }
    void Acknowledge(uint8_t command) { Deliver(Reply(RPL_BLOCK_ACK, {command})); }
    void AnswerCrc(uint16_t crc) {
        Deliver(
            Reply(RPL_VERIFY, {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)}));
    }
    // Block by block through a started run, each acknowledged; returns what followed the last.
    std::vector<Bytes> ThroughTheBlocks() {
        const int32_t count = static_cast<int32_t>(WindowImage.BlockCount());
        for (int32_t block = 0; block < count; ++block) {
            TransferTick();
            Acknowledge(CMD_DATA_BLOCK);
        }
        return Frames();
    }
};

TEST_F(Transfer, StartButtonAndTheTransferTickRunAWholeUpgrade) {
    const Bytes image = PatternImage(2500);
    ChooseImage("a.bin", image);
    Click(IDC_BTN_START);
    EXPECT_TRUE(Frames().empty()) << "the start button itself sends nothing";
    EXPECT_TRUE(window().m_Port.Session().TransferBusy());

    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE("block " + std::to_string(index));
        const std::vector<Bytes> sent = TickAndTake();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(BlockNumberOf(sent[0]), 0x20 + index);
        Bytes expected(1024, 0);
        std::copy(image.begin() + index * 1024,
                  image.begin() + std::min<size_t>(image.size(), (index + 1) * 1024),
                  expected.begin());
        EXPECT_TRUE(DataOf(sent[0]) == expected);
        Acknowledge(CMD_DATA_BLOCK);
        EXPECT_EQ(Status(), "第" + std::to_string(index + 1) + "块数据发送成功！共3块");
    }
    const std::vector<Bytes> check = Frames();
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(CommandOf(check[0]), CMD_VERIFY);
    AnswerCrc(WindowImage.Crc());
    EXPECT_EQ(Frames(), std::vector<Bytes>{ShortFrame(CMD_UPGRADE_VERSION)});
    EXPECT_NE(Status().find("校验正确"), std::string::npos) << Status();

    // When the success text appears, the window sends a frame of its own: the line then
    // shows whether CMD_RUN had already gone out by that moment.
    auto *status = qobject_cast<QPlainTextEdit *>(Widget(IDC_EDIT_STATUS));
    ASSERT_NE(status, nullptr);
    bool seen = false;
    const QMetaObject::Connection watch =
        QObject::connect(status, &QPlainTextEdit::textChanged, [&] {
            if (!seen && Status() == kSuccess) {
                seen = true;
                window().SendVerify();
            }
        });
    Acknowledge(CMD_UPGRADE_VERSION);
    QObject::disconnect(watch);

    EXPECT_EQ(Status(), kSuccess);
    EXPECT_EQ(StatusTicks, STATUS_KEEP);
    const std::vector<Bytes> sent = Frames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(CommandOf(sent[0]), CMD_VERIFY) << "the success text came after CMD_RUN";
    EXPECT_EQ(sent[1], ShortFrame(CMD_RUN));
    EXPECT_FALSE(window().m_Port.Session().RunUnfinished());
    TransferTick(kPastGivingUp);
    EXPECT_TRUE(Frames().empty()) << "the ended run sent more";
    ASSERT_TRUE(window().m_bOutcomeReported);
    EXPECT_EQ(window().m_LastOutcome.outcome, UpgradeOutcome::Upgraded);
    EXPECT_EQ(window().m_LastOutcome.block_count, 3);
}

TEST_F(Transfer, TheRunningTransferTimerSendsTheFirstBlockByItself) {
    ChooseImage("a.bin", PatternImage(1500));
    window().SetTimer(TIMER_TRANSFER, 10, nullptr);
    Click(IDC_BTN_START);
    std::vector<Bytes> sent;
    ASSERT_TRUE(qz_test::PumpUntil([&] {
        for (Bytes &frame : Frames())
            sent.push_back(frame);
        return !sent.empty();
    }));
    StopTimers();
    for (Bytes &frame : Frames())
        sent.push_back(frame);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(BlockNumberOf(sent[0]), 0x20);
}

TEST_F(Transfer, StartRefusedForTheBlockSizeOfTheMomentIsShownAndKept) {
    // Accepted under 2048-byte blocks; the port is then opened for a model with 1024.
    ReopenWithModel(kRowEgret);
    ChooseImage("big.bin", PatternImage(200000));
    ReopenWithModel(kRowKite);
    ASSERT_EQ(WindowImage.block_size, 1024);
    window().ShowStatus(kUntouched, STATUS_KEEP);
    Click(IDC_BTN_START);
    EXPECT_EQ(Status(), "文件长度超出范围！");
    EXPECT_EQ(StatusTicks, STATUS_KEEP);
    EXPECT_FALSE(window().m_Port.Session().TransferBusy());
    TransferTick(3);
    EXPECT_TRUE(Frames().empty());
}

TEST_F(Transfer, FileButtonOpensNoDialogWhileBlocksGoOut) {
    ChooseImage("a.bin", PatternImage(2500));
    ASSERT_EQ(ports_.file_dialogs_shown, 1);
    Click(IDC_BTN_START);
    TransferTick();
    Frames();
    window().ShowStatus(kUntouched, STATUS_KEEP);

    ChooseFile(WriteFile("b.bin", PatternImage(1800)));
    EXPECT_EQ(ports_.file_dialogs_shown, 1) << "no dialog while an upgrade is in progress";
    EXPECT_EQ(Status(), "正在升级，请等待升级结束后再选择文件！");
    EXPECT_EQ(WindowImage.length, 2500u);

    Acknowledge(CMD_DATA_BLOCK);
    EXPECT_EQ(Status(), "第1块数据发送成功！共3块");
    ASSERT_EQ(BlockNumberOf(TickAndTake().at(0)), 0x21);
}

// Moments past the blocks, when the file button opens its dialog again.
enum class Moment { GivenUp, AwaitingTheImageCheck, AwaitingTheConfirmation };

struct FileChoiceCase {
    const char *name;
    Moment moment;
};

const FileChoiceCase kFileChoices[] = {
    {"AfterGivingUp", Moment::GivenUp},
    {"WhileTheImageCheckWaits", Moment::AwaitingTheImageCheck},
    {"WhileTheConfirmationWaits", Moment::AwaitingTheConfirmation},
};

class FileChoice : public Transfer, public ::testing::WithParamInterface<FileChoiceCase> {};

TEST_P(FileChoice, NewFileCancelsTheOldRunAndItsLateAnswers) {
    const Bytes first = PatternImage(2500);
    ChooseImage("a.bin", first);
    const uint16_t first_crc = WindowImage.Crc();
    Click(IDC_BTN_START);
    switch (GetParam().moment) {
    case Moment::GivenUp:
        TransferTick(kPastGivingUp);
        break;
    case Moment::AwaitingTheImageCheck:
        ThroughTheBlocks();
        break;
    case Moment::AwaitingTheConfirmation:
        ThroughTheBlocks();
        AnswerCrc(first_crc);
        break;
    }
    Frames();

    Bytes second(1800, 0x5C);
    ChooseImage("b.bin", second);
    EXPECT_EQ(ports_.file_dialogs_shown, 2);
    EXPECT_NE(Status().find("未完成的升级已取消，请重新开始升级！"), std::string::npos) << Status();
    EXPECT_EQ(StatusTicks, STATUS_KEEP);
    EXPECT_FALSE(window().m_Port.Session().RunUnfinished());
    window().ShowStatus(kUntouched, STATUS_KEEP);

    // The old run's answers must neither send a block of the new image nor close anything.
    Acknowledge(CMD_DATA_BLOCK);
    Acknowledge(CMD_UPGRADE_VERSION);
    EXPECT_EQ(Status(), kUntouched);
    AnswerCrc(first_crc);
    TransferTick(kPastGivingUp);
    EXPECT_TRUE(Frames().empty());
    EXPECT_FALSE(window().m_bOutcomeReported &&
                 window().m_LastOutcome.outcome == UpgradeOutcome::Upgraded);

    Click(IDC_BTN_START);
    const std::vector<Bytes> sent = TickAndTake();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(BlockNumberOf(sent[0]), 0x20);
    second.resize(1024);
    EXPECT_TRUE(DataOf(sent[0]) == second);
}

INSTANTIATE_TEST_SUITE_P(Moments, FileChoice, ::testing::ValuesIn(kFileChoices),
                         [](const ::testing::TestParamInfo<FileChoiceCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Transfer, PortReopenedWithAnotherBlockSizeCancelsTheRun) {
    ReopenWithModel(kRowKite);
    ChooseImage("a.bin", PatternImage(5000));
    ASSERT_EQ(WindowImage.block_size, 1024);
    Click(IDC_BTN_START);
    TransferTick();
    Frames();

    // Closing the port ended the run; the new block size has nothing left to cancel.
    ReopenWithModel(kRowEgret);
    ASSERT_EQ(WindowImage.block_size, 2048);
    EXPECT_FALSE(window().m_Port.Session().TransferBusy());
    EXPECT_EQ(Status(), "串口已关闭，升级已取消");
    EXPECT_EQ(StatusTicks, STATUS_KEEP);

    Acknowledge(CMD_DATA_BLOCK);
    EXPECT_EQ(Status(), "串口已关闭，升级已取消");
    TransferTick(kPastGivingUp);
    EXPECT_TRUE(Frames().empty()) << "no block of the other size goes out";

    Click(IDC_BTN_START);
    const std::vector<Bytes> sent = TickAndTake();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(BlockNumberOf(sent[0]), 0x10);
    EXPECT_EQ(DataOf(sent[0]).size(), 2048u);
}

// A run that does not end in success says so on the status line, and the text stays until
// the user's next action: a person must never take a device holding half an image for a
// slow upgrade.
enum class Silence { FromTheFirstBlock, AfterTheLastBlock, AfterTheClosingCommand };

struct EndingCase {
    const char *name;
    Silence silence;
    UpgradeOutcome outcome;
    const char *text_start;
};

const EndingCase kEndings[] = {
    {"BlockGivenUp", Silence::FromTheFirstBlock, UpgradeOutcome::BlockGivenUp,
     "第1块数据发送失败：设备无应答！共2块"},
    {"ImageCheckUnanswered", Silence::AfterTheLastBlock, UpgradeOutcome::ImageCheckUnanswered,
     "固件校验无应答，升级未完成！"},
    {"ClosingUnconfirmed", Silence::AfterTheClosingCommand, UpgradeOutcome::ClosingUnconfirmed,
     "设备未确认升级完成！共2块"},
};

class Endings : public Transfer, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(Endings, TheWindowNamesTheFailureAndKeepsIt) {
    const EndingCase &c = GetParam();
    ChooseImage("a.bin", PatternImage(1500));
    Click(IDC_BTN_START);
    if (c.silence == Silence::FromTheFirstBlock)
        TransferTick();
    else
        ThroughTheBlocks();
    if (c.silence == Silence::AfterTheClosingCommand)
        AnswerCrc(WindowImage.Crc());
    // Long enough for every re-send and the last time-out, whichever ending it is.
    TransferTick((UpgradeSession::BLOCK_TIMEOUT_TICKS + 2) * (UpgradeSession::BLOCK_RETRIES + 1));

    ASSERT_TRUE(window().m_bOutcomeReported);
    EXPECT_EQ(window().m_LastOutcome.outcome, c.outcome);
    EXPECT_EQ(Status().rfind(c.text_start, 0), 0u) << Status();
    EXPECT_EQ(StatusTicks, STATUS_KEEP);
    // The status countdown runs on and the text stays.
    for (int i = 0; i < 100; ++i)
        window().OnTimer(TIMER_STATUS);
    EXPECT_EQ(Status().rfind(c.text_start, 0), 0u) << Status();
}

INSTANTIATE_TEST_SUITE_P(Silences, Endings, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndingCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace window_test

// Port discovery and button 1 through the real window, with pseudo-terminals as the ports:
// which ports are listed, which one opens at what rate, and what the user is told when none
// can be opened.
#include "app/window_image.h"
#include "protocol/frames.h"
#include "platform/framework/qt/afx_qt.h"
#include "serial/port_control.h"
#include "tests/loading/image_files.h"
#include "tests/loading/port_control_fixture.h"
#include "tests/loading/unprivileged_run.h"

#include <QComboBox>

#include <sys/stat.h>

namespace loading_test {
namespace {

const char kNoSuchPort[] = "open fail\r\n找不到该串口：设备不存在或已被拔出。";
const char kPortInUse[] = "open fail\r\n串口已被其他程序占用：请先关闭占用它的程序。";
const char kNoPermission[] = "open fail\r\n没有权限：请把当前用户加入 dialout 组后重新登录。";
const char kBadBaudRate[] = "open fail\r\n波特率无效：请从列表中选择，或输入一个正整数。";
const char kOutOfRange[] = "open fail\r\n端口号超出范围：只能使用 COM1 到 COM1024。";
const char kOtherFailure[] = "open fail\r\n串口无法打开：请检查设备和连接后重试。";

// Two rows share a block size and one differs, so a test can change the model with or without
// changing the block size.
constexpr int kRowTern = 0;  // 1024-byte blocks
constexpr int kRowWren = 1;  // 1024-byte blocks
constexpr int kRowEgret = 4; // 2048-byte blocks

// Text order compares character by character: '1' comes before '3', so COM12 stands above COM3
// although 12 is the larger number. The first item is also the one selected at the start, which is
// why a plain click opens COM12.
TEST_F(PortControl, ListHoldsTheFoundPortsInTextOrderAndOpensTheFirst) {
    AddPort(3);
    AddPort(12);
    OpenWindow();

    CString item;
    ASSERT_EQ(window().m_cbPort.GetCount(), 2);
    window().m_cbPort.GetLBText(0, item);
    EXPECT_EQ(item, "COM12\r\n");
    window().m_cbPort.GetLBText(1, item);
    EXPECT_EQ(item, "COM3\r\n");
    EXPECT_EQ(window().m_cbPort.GetCurSel(), 0);
    EXPECT_EQ(TextOf(IDC_COMBO_PORT), "COM12\r\n");

    // Each item tells which device the COM name stands for.
    auto *list = qobject_cast<QComboBox *>(Widget(IDC_COMBO_PORT));
    ASSERT_NE(list, nullptr);
    const std::string tip12 = list->itemData(0, Qt::ToolTipRole).toString().toStdString();
    // The tip joins the link's path under the ports folder to the slave device it points to.
    EXPECT_EQ(tip12, ports_.ports() + "/com12 → " + ptys_.at(12)->slave_path());

    Click(IDOK);

    ExpectOpen();
    EXPECT_TRUE(Held(12));
    EXPECT_FALSE(Held(3));
    const qz_test::LineSettings line = Line(12);
    ASSERT_TRUE(line.read);
    EXPECT_EQ(line.rate, 19200u) << "the baud list starts at item 4";
    EXPECT_FALSE(line.two_stop_bits);
    EXPECT_TRUE(ports_.message_boxes.empty());
}

TEST_F(PortControl, NoPortFoundLeavesTheListEmptyAndTheButtonIdle) {
    OpenWindow();

    EXPECT_EQ(window().m_cbPort.GetCount(), 0);
    EXPECT_EQ(TextOf(IDC_COMBO_PORT), "");
    Click(IDOK);
    EXPECT_TRUE(ports_.message_boxes.empty());
    ExpectClosed();
}

// Nothing means that the click neither opens a port nor shows a box; OpenFail means exactly one
// box and a port that stays closed.
enum class Outcome { Nothing, Opens, OpenFail };

// Rows that open nothing carry port 0, which equals none of the ports probed after the click, so
// for them each probe must find its port free.
struct PortTextCase {
    const char *text;
    Outcome outcome;
    int port;             // Opens: the port that must be open
    const char *box_text; // OpenFail: what the box says
};

// The number is read after a leading "COM" in capitals; a blank before it and letters after it are
// accepted, so "COM 5" and "COM5abc" both open port 5. COM5 was plugged in after the list was
// filled, which shows that the text decides and not the list's items.
TEST_F(PortControl, PortListTextDecidesWhatTheButtonDoes) {
    AddPort(3);
    AddPort(12);
    OpenWindow();
    AddPort(5); // present, but not when the list was filled
    const PortTextCase cases[] = {
        {"COM5", Outcome::Opens, 5, nullptr},
        {"COM 5", Outcome::Opens, 5, nullptr},
        {"COM5abc", Outcome::Opens, 5, nullptr},
        {"XCOM5", Outcome::Nothing, 0, nullptr},
        {"com5", Outcome::Nothing, 0, nullptr},
        {" COM5", Outcome::Nothing, 0, nullptr},
        {"XYZ5COM", Outcome::Nothing, 0, nullptr}, // "COM" is there, but not first
        {"COM", Outcome::Nothing, 0, nullptr},
        {"COM0", Outcome::Nothing, 0, nullptr},
        {"", Outcome::Nothing, 0, nullptr},
        {"COM1025", Outcome::OpenFail, 0, kOutOfRange},
        {"COM-3", Outcome::OpenFail, 0, kOutOfRange},
        // 2^32 + 3: must not wrap round to COM3.
        {"COM4294967299", Outcome::OpenFail, 0, kOutOfRange},
        // In range, so it is tried; no device answers to it.
        {"COM1024", Outcome::OpenFail, 0, kNoSuchPort},
    };
    for (const PortTextCase &c : cases) {
        SCOPED_TRACE(std::string("port list text \"") + c.text + "\"");
        // ExpectOneBox wants exactly one box, so a box left from an earlier case would fail this
        // one.
        ports_.message_boxes.clear();
        TypeInto(IDC_COMBO_PORT, c.text);

        Click(IDOK);

        switch (c.outcome) {
        case Outcome::Opens:
            ExpectOpen();
            EXPECT_TRUE(ports_.message_boxes.empty());
            break;
        case Outcome::Nothing:
            EXPECT_TRUE(ports_.message_boxes.empty());
            ExpectClosed();
            break;
        case Outcome::OpenFail:
            // The caption is the port text as it was typed, not a number rebuilt from it: "COM-3"
            // stays "COM-3".
            ExpectOneBox(c.box_text, c.text);
            ExpectClosed();
            break;
        }
        // All three ports are probed in each case, so opening a wrong one is caught as well as
        // failing to open the right one. For "COM5", only port 5 may be held.
        for (int port : {3, 5, 12})
            EXPECT_EQ(Held(port), port == c.port) << "COM" << port;
        // The port list is disabled while a port is open, so the next case can type into it only
        // after this.
        CloseIfOpen();
    }
}

// The button is also the way to close, yet with no usable number in the port list a click must
// leave the open port alone: it is neither closed nor reported.
TEST_F(PortControl, TextsWithoutAPortNumberDoNothingWhileOpen) {
    AddPort(12);
    OpenWindow();
    Click(IDOK);
    ASSERT_TRUE(PortOpen);

    for (const char *text : {"XCOM5", "com5", "COM", "COM0"}) {
        SCOPED_TRACE(text);
        window().m_cbPort.SetWindowText(text); // the list is disabled: no typing now
        Click(IDOK);
        ExpectOpen();
        EXPECT_TRUE(Held(12));
    }
    EXPECT_TRUE(ports_.message_boxes.empty());
}

TEST_F(PortControl, BaudListItemGivesTheLineRate) {
    // In the order of the baud list: item 0 is 115200 and item 4, the one selected at the start,
    // is 19200.
    const uint32_t rates[] = {115200, 57600, 56000, 38400, 19200, 14400, 9600, 4800};
    AddPort(12);
    OpenWindow();
    for (int index = 0; index < 8; ++index) {
        SCOPED_TRACE("baud item " + std::to_string(index));
        ASSERT_EQ(window().m_cbBaud.SetCurSel(index), index);

        Click(IDOK);

        ExpectOpen();
        const qz_test::LineSettings line = Line(12);
        ASSERT_TRUE(line.read);
        EXPECT_EQ(line.rate, rates[index]);
        EXPECT_FALSE(line.two_stop_bits);
        // The pseudo-terminal keeps 8 bits and no parity whatever it is told: these two are
        // read from what the port was opened with.
        EXPECT_EQ(window().m_Port.Line().dcb.ByteSize, 8);
        EXPECT_EQ(window().m_Port.Line().dcb.Parity, NOPARITY);
        // Each rate needs an opening of its own, as the baud list is disabled while the port is
        // open.
        CloseIfOpen();
    }
}

struct TypedRateCase {
    const char *typed;
    uint32_t rate; // 0: the port must not open
};

// Blanks around the number are accepted, so " 9600 " gives 9600, but other text after it is not.
// 4294967296 is 2^32, which would become 0 if it were cut to 32 bits; it must be refused as a bad
// rate. At the lower end 299 is refused and 300 opens.
TEST_F(PortControl, TypedBaudRateIsUsedWhenItIsAPositiveWholeNumber) {
    AddPort(12);
    OpenWindow();
    const TypedRateCase cases[] = {
        {"230400", 230400}, {"250000", 250000}, // no standard rate at all
        {" 9600 ", 9600},   {"0", 0},           {"-9600", 0}, {"9600 baud", 0}, {"abc", 0}, {"", 0},
        {"4294967296", 0}, // one more than 32 bits hold
        {"299", 0},        {"300", 300}, // the slowest rate taken
    };
    for (const TypedRateCase &c : cases) {
        SCOPED_TRACE(std::string("typed rate \"") + c.typed + "\"");
        ports_.message_boxes.clear();
        TypeInto(IDC_COMBO_BAUD, c.typed);
        // With no item selected, the rate can come only from the typed text.
        ASSERT_EQ(window().m_cbBaud.GetCurSel(), CB_ERR);

        Click(IDOK);

        if (c.rate) {
            ExpectOpen();
            EXPECT_EQ(Line(12).rate, c.rate);
            EXPECT_TRUE(ports_.message_boxes.empty());
        } else {
            // The caption here keeps the line end because the port text is still the list item,
            // not typed text.
            ExpectOneBox(kBadBaudRate, "COM12\r\n");
            ExpectClosed();
            EXPECT_FALSE(Held(12));
        }
        CloseIfOpen();
    }
}

TEST_F(PortControl, OpeningLocksTheSettingsAndClosingFreesThem) {
    AddPort(12);
    OpenWindow();
    ASSERT_EQ(window().m_cbModel.SetCurSel(kRowEgret), kRowEgret);
    // Set after the model is chosen, so the 2048 expected below can come only from opening the
    // port and not from selecting the row.
    WindowImage.block_size = 1024;
    ExpectClosed();

    Click(IDOK);
    ExpectOpen();
    EXPECT_EQ(window().m_Port.Line().notify_hwnd.load(), window().GetSafeHwnd());
    EXPECT_EQ(WindowImage.block_size, 2048) << "the block size follows the model when the port opens";

    Click(IDOK);
    ExpectClosed();
    EXPECT_FALSE(Held(12));

    Click(IDOK);
    ExpectOpen();
    EXPECT_TRUE(Held(12)) << "a closed port opens again";
}

// One cause for each way an open can fail while the port list still names COM12; every one must
// give its own text in the box.
enum class Cause { HeldByAnother, DeviceGone, NotASerialDevice };

struct FailedOpenCase {
    const char *name;
    Cause cause;
    const char *box_text;
};

// All cases share one window, so each must also leave it ready for the next: the lists enabled,
// the port closed, and the link put back on its pseudo-terminal.
TEST_F(PortControl, FailedOpenSaysWhyAndLeavesEverythingAsItWas) {
    AddPort(12);
    OpenWindow();
    ASSERT_EQ(window().m_cbModel.SetCurSel(kRowEgret), kRowEgret);
    TempFolder folder;
    const std::string plain_file = folder / "not-a-port";
    ASSERT_TRUE(WriteFile(plain_file, 10, 1));
    const FailedOpenCase cases[] = {
        {"held by another program", Cause::HeldByAnother, kPortInUse},
        {"device gone", Cause::DeviceGone, kNoSuchPort},
        {"not a serial device", Cause::NotASerialDevice, kOtherFailure},
    };
    for (const FailedOpenCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each pass: the lock taken in the first case ends with this object, so the
        // later cases fail for their own cause.
        OtherProgram other(ptys_.at(12)->slave_path());
        switch (c.cause) {
        case Cause::HeldByAnother:
            ASSERT_TRUE(other.TakeLock());
            break;
        case Cause::DeviceGone:
            // Nothing was created under this name, so the link leads nowhere, as when the adapter
            // has gone.
            ASSERT_TRUE(ports_.link(12, folder / "unplugged"));
            break;
        case Cause::NotASerialDevice:
            ASSERT_TRUE(ports_.link(12, plain_file));
            break;
        }
        ports_.message_boxes.clear();
        // The selected model has 2048-byte blocks, so an opening that set the size before it
        // failed would show up as 2048.
        WindowImage.block_size = 1024;

        Click(IDOK);

        ExpectOneBox(c.box_text, "COM12\r\n");
        ExpectClosed();
        EXPECT_EQ(WindowImage.block_size, 1024) << "a failed open leaves the block size alone";
        // The next case needs COM12 to lead to the pseudo-terminal again.
        ASSERT_TRUE(ports_.link(12, ptys_.at(12)->slave_path()));
    }
}

TEST_F(PortControl, PortWithoutPermissionPointsToTheDialoutGroup) {
    // Root may open a file whatever its mode, so the chmod below would refuse nothing under that
    // user.
    RUN_AS_NOBODY_WHEN_ROOT();
    TempFolder folder;
    const std::string locked = folder / "ttyLocked";
    ASSERT_TRUE(WriteFile(locked, 1, 1));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    // The link itself can be followed; it is the file behind it that refuses the open, so the
    // error is one of permission and not of a missing device.
    ASSERT_TRUE(ports_.link(7, locked));
    OpenWindow();
    TypeInto(IDC_COMBO_PORT, "COM7");

    Click(IDOK);

    ExpectOneBox(kNoPermission, "COM7");
    ExpectClosed();
    ConfirmUnprivilegedCheck();
}

struct ReopenCase {
    const char *name;
    int model_row; // selected while the port was closed
    bool cancelled;
};

// Opening the port takes the block size from the model. A transfer begun with 1024-byte blocks
// must therefore not go on after a reopening, neither with 2048-byte blocks nor when the size
// happens to be the same.
TEST_F(PortControl, ClosingMidTransferCancelsItWhateverTheNextBlockSize) {
    AddPort(12);
    OpenWindow();
    TempFolder folder;
    const std::string image = folder / "image.bin";
    // At 1024 bytes a block this makes three blocks, 1024 + 1024 + 952, so the transfer is still
    // busy right after the start.
    ASSERT_TRUE(WriteFile(image, 3000, 1));
    const int next_rows[] = {kRowEgret, kRowWren}; // another block size, the same one
    for (const int row : next_rows) {
        SCOPED_TRACE("model row " + std::to_string(row));
        ASSERT_EQ(window().m_cbModel.SetCurSel(kRowTern), kRowTern);
        Click(IDOK);
        ChooseFile(image);
        Click(IDC_BTN_START);
        ASSERT_TRUE(window().m_Port.Session().TransferBusy());

        Click(IDOK); // closed in the middle of the transfer
        EXPECT_EQ(Status(), "串口已关闭，升级已取消");
        EXPECT_EQ(StatusTicks, STATUS_KEEP);
        // The model can be changed now because closing the port enabled its list.
        ASSERT_EQ(window().m_cbModel.SetCurSel(row), row);
        Click(IDOK);

        ExpectOpen();
        EXPECT_FALSE(window().m_Port.Session().TransferBusy()) << "nothing of the old run goes on";
        EXPECT_EQ(Status(), "串口已关闭，升级已取消") << "the opening has nothing to add";
        CloseIfOpen();
    }
}

// ---- A run and its port ---------------------------------------------------------------------

class RunAndPort : public PortControl {
protected:
    // Both ports are added before the window opens, so both are listed and COM12 is selected. The
    // image is 20 blocks of 1024 bytes, enough to keep a run from ending within a test.
    void SetUp() override {
        PortControl::SetUp();
        AddPort(12);
        AddPort(13);
        OpenWindow();
        ASSERT_FALSE(folder_.path().empty());
        ASSERT_TRUE(WriteFile(folder_ / "image.bin", 20 * 1024, 5));
        ChooseFile(folder_ / "image.bin");
        ASSERT_EQ(WindowImage.length, 20u * 1024);
    }
    // The 10 ms ticks of the transfer timer.
    void Ticks(int count) {
        // The handler is called directly, so a time-out counted in ticks passes without waiting
        // for it.
        for (int i = 0; i < count; ++i)
            window().OnTimer(TIMER_TRANSFER);
    }
    // The data block frame of block `index` of the image, as the device receives it.
    static std::string BlockFrame(int index) {
        // Block 0 carries the number 0x20 and starts at byte 0 of the image; block 1 carries 0x21
        // and starts at byte 1024. The bytes come from the loaded image, so a file must be chosen
        // first.
        uint8_t frame[DATA_BLOCK_OVERHEAD + 1024];
        const size_t length =
            BuildDataBlockFrame(frame, sizeof frame, CMD_DATA_BLOCK, 0x20 + index,
                                WindowImage.bytes + index * 1024, 1024);
        return std::string(reinterpret_cast<const char *>(frame), length);
    }

    TempFolder folder_;
};

TEST_F(RunAndPort, ClosingThePortEndsTheRunAndTheNextPortHearsNothingOfIt) {
    Click(IDOK); // COM12, the first in the list
    ASSERT_TRUE(PortOpen);
    Click(IDC_BTN_START);
    Ticks(1);
    // Reading the whole frame also empties the line, so whatever is found on COM12 later was sent
    // after this point.
    ASSERT_EQ(ptys_.at(12)->read(BlockFrame(0).size()), BlockFrame(0));

    Click(IDOK);
    ExpectClosed();
    EXPECT_EQ(Status(), "串口已关闭，升级已取消");
    EXPECT_EQ(StatusTicks, STATUS_KEEP);
    EXPECT_FALSE(window().m_Port.Session().TransferBusy());

    TypeInto(IDC_COMBO_PORT, "COM13");
    Click(IDOK);
    ASSERT_TRUE(Held(13));
    // Past the block's time-out and its re-sends' first: a live run would have sent again.
    Ticks(UpgradeSession::BLOCK_TIMEOUT_TICKS + 50);
    EXPECT_EQ(ptys_.at(13)->read(1, std::chrono::milliseconds(100)), "");
    EXPECT_EQ(ptys_.at(12)->read_available(), "");

    Click(IDC_BTN_START);
    Ticks(1);
    // Block 0 shows that the new run starts over and does not take up the old one's position.
    EXPECT_EQ(ptys_.at(13)->read(BlockFrame(0).size()), BlockFrame(0)) << "a new run, from block 0";
}

// Only the cancel phrase is looked for, since the status line may hold other text, such as that of
// the chosen file.
TEST_F(RunAndPort, ClosingWithNoRunSaysNothing) {
    Click(IDOK);
    Click(IDOK);
    ExpectClosed();
    EXPECT_EQ(Status().find("升级已取消"), std::string::npos);
}

TEST_F(RunAndPort, StartWithThePortClosedSaysSoAtOnceAndSendsNothing) {
    ASSERT_FALSE(PortOpen);
    Click(IDC_BTN_START);
    EXPECT_EQ(Status(), "串口未打开，请先打开串口！");
    EXPECT_EQ(StatusTicks, STATUS_KEEP);
    EXPECT_FALSE(window().m_Port.Session().TransferBusy());

    // Opening the port afterwards sends nothing either: there was no run to go on.
    Click(IDOK);
    ASSERT_TRUE(PortOpen);
    // No start is clicked after the opening, so a request remembered from the earlier click would
    // show up here as a frame.
    Ticks(20);
    EXPECT_EQ(ptys_.at(12)->read(1, std::chrono::milliseconds(100)), "");
}

} // namespace
} // namespace loading_test

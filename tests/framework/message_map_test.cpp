// Message maps and dialogs: commands reach the most derived entry first, the dialog's own
// map ends it on IDOK and IDCANCEL, unknown messages change nothing, timers tick, posted
// messages arrive on the window's thread, and a modal dialog returns how it ended.
#include "tests/framework/qt_poll.h"
#include "tests/framework/test_dialog.h"

#include "platform/framework/qt/afx_qt.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

WPARAM Command(int id) {
    return static_cast<WPARAM>(static_cast<UINT>(id) & 0xFFFFu) |
           (static_cast<WPARAM>(BN_CLICKED) << 16);
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestDialogTemplate(); }
};

struct CommandCase {
    const char *name;
    bool ok_recording; // the dialog whose own map takes IDOK
    int id;
    std::vector<std::string> recorded;
    bool ends;
};

TEST_F(DialogTest, CommandsReachTheMostDerivedEntryFirst) {
    const CommandCase cases[] = {
        {"a mapped button", false, ID_RECORDED_BUTTON, {"button 20"}, false},
        {"IDOK ends the dialog", false, IDOK, {}, true},
        {"IDCANCEL ends the dialog", false, IDCANCEL, {}, true},
        {"an unmapped button changes nothing", false, ID_UNMAPPED_BUTTON, {}, false},
        {"a derived IDOK entry comes first", true, IDOK, {"ok"}, false},
        {"the base's entries still apply", true, ID_RECORDED_BUTTON, {"button 20"}, false},
        {"IDCANCEL in a derived dialog", true, IDCANCEL, {}, true},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TestDialog> dialog =
            c.ok_recording ? std::make_unique<OkRecordingDialog>() : std::make_unique<TestDialog>();
        ASSERT_TRUE(dialog->Create(TEST_DIALOG_ID));
        ASSERT_TRUE(dialog->IsWindowVisible());
        dialog->SendMessage(WM_COMMAND, Command(c.id), 0);
        EXPECT_EQ(dialog->commands, c.recorded);
        EXPECT_EQ(dialog->IsWindowVisible() == FALSE, c.ends);
    }
}

TEST_F(DialogTest, UnknownMessagesGoToDefaultHandling) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    LRESULT result = 99;
    EXPECT_FALSE(dialog.DispatchMessage(WM_USER + 500, 0, 0, 1, 2, &result));
    EXPECT_EQ(result, 99);
    EXPECT_EQ(dialog.SendMessage(WM_USER + 500, 1, 2), 0);
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_TRUE(dialog.commands.empty());
    EXPECT_TRUE(dialog.pings.empty());
}

TEST_F(DialogTest, AClickOnAButtonIsItsCommand) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    auto *button = qobject_cast<QAbstractButton *>(
        AfxWidgetFromHandle(dialog.GetDlgItem(ID_RECORDED_BUTTON)->GetSafeHwnd()));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(dialog.commands, std::vector<std::string>{"button 20"});
}

TEST_F(DialogTest, ActivationIsToldToTheDialog) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    QWidget *window = AfxWidgetFromHandle(dialog.GetSafeHwnd());
    ASSERT_TRUE(qz_test::PollUntil([&] { return window->isActiveWindow(); }));
    ASSERT_FALSE(dialog.activations.empty());
    EXPECT_EQ(dialog.activations.back(), "1");

    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(qz_test::PollUntil([&] { return elsewhere.isActiveWindow(); }));
    EXPECT_EQ(dialog.activations.back(), "0");

    dialog.activations.clear();
    window->activateWindow();
    ASSERT_TRUE(qz_test::PollUntil([&] { return window->isActiveWindow(); }));
    EXPECT_EQ(dialog.activations, std::vector<std::string>{"1"});
}

TEST_F(DialogTest, TimersTickUntilKilled) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    EXPECT_EQ(dialog.SetTimer(5, 10, nullptr), 5u);
    EXPECT_EQ(dialog.SetTimer(6, 10, nullptr), 6u);
    ASSERT_TRUE(qz_test::PollUntil([&] { return dialog.ticks[5] >= 3; }));
    EXPECT_TRUE(dialog.KillTimer(5));
    EXPECT_FALSE(dialog.KillTimer(5));
    qz_test::DrainEvents();
    const int ticks_when_killed = dialog.ticks[5];
    const int other_ticks = dialog.ticks[6];
    // The other timer keeps going while the killed one stays silent.
    ASSERT_TRUE(qz_test::PollUntil([&] { return dialog.ticks[6] >= other_ticks + 5; }));
    EXPECT_EQ(dialog.ticks[5], ticks_when_killed);
}

TEST_F(DialogTest, TimersEndWithTheWindow) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    dialog.SetTimer(5, 10, nullptr);
    dialog.DestroyWindow();
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dialog.SetTimer(5, 10, nullptr), 0u);
    TestDialog witness;
    ASSERT_TRUE(witness.Create(TEST_DIALOG_ID));
    witness.SetTimer(1, 10, nullptr);
    ASSERT_TRUE(qz_test::PollUntil([&] { return witness.ticks[1] >= 5; }));
    EXPECT_EQ(dialog.ticks[5], 0);
}

TEST_F(DialogTest, MessagesPostedFromAnotherThreadArriveOnTheWindowThread) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    const HWND window = dialog.GetSafeHwnd();
    BOOL posted = FALSE;
    std::thread poster([&] { posted = PostMessageA(window, WM_TEST_PING, 618, -3); });
    poster.join();
    EXPECT_TRUE(posted);
    // Nothing runs on the poster's thread: the message waits for the window's loop.
    EXPECT_TRUE(dialog.pings.empty());
    ASSERT_TRUE(qz_test::PollUntil([&] { return !dialog.pings.empty(); }));
    EXPECT_EQ(dialog.pings.front(), (std::pair<WPARAM, LPARAM>{618, -3}));
    EXPECT_TRUE(dialog.ping_on_window_thread);
}

TEST_F(DialogTest, APostToADestroyedWindowIsDropped) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    const HWND window = dialog.GetSafeHwnd();
    ASSERT_TRUE(PostMessageA(window, WM_TEST_PING, 1, 0));
    dialog.DestroyWindow();
    EXPECT_FALSE(PostMessageA(window, WM_TEST_PING, 2, 0));
    qz_test::DrainEvents();
    EXPECT_TRUE(dialog.pings.empty());
}

TEST_F(DialogTest, PostMessageQueuesForLater) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    ASSERT_TRUE(dialog.PostMessage(WM_TEST_PING, 4, 5));
    EXPECT_TRUE(dialog.pings.empty());
    ASSERT_TRUE(qz_test::PollUntil([&] { return dialog.pings.size() == 1; }));
    EXPECT_EQ(dialog.SendMessage(WM_TEST_PING, 6, 7), 7);
    EXPECT_EQ(dialog.pings.back(), (std::pair<WPARAM, LPARAM>{6, 7}));
}

TEST_F(DialogTest, DoModalReturnsTheValueGivenToEndDialog) {
    TestDialog dialog;
    dialog.end_in_init = 42;
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

TEST_F(DialogTest, DoModalRunsUntilTheDialogEnds) {
    TestDialog dialog;
    int commands_seen = -1;
    QTimer::singleShot(0, [&] {
        commands_seen = static_cast<int>(dialog.commands.size());
        dialog.SendMessage(WM_COMMAND, Command(ID_RECORDED_BUTTON), 0);
        dialog.EndDialog(17);
    });
    EXPECT_EQ(dialog.DoModal(), 17);
    EXPECT_EQ(commands_seen, 0);
    EXPECT_EQ(dialog.commands, std::vector<std::string>{"button 20"});
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

TEST_F(DialogTest, AMissingTemplateMakesNoWindow) {
    class Orphan : public CDialog {
    public:
        Orphan() : CDialog(424242) {}
    } orphan;
    EXPECT_FALSE(orphan.Create(424242));
    EXPECT_EQ(orphan.DoModal(), -1);
}

TEST_F(DialogTest, TheTemplateGivesSizesInDialogUnits) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    QWidget *widget = AfxWidgetFromHandle(dialog.GetSafeHwnd());
    const QFont font = AfxDialogFont("宋体", 9, 0, false);
    const QFontMetrics metrics(font);
    const int base_x =
        (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 +
         1) /
        2;
    const int base_y = metrics.height();
    EXPECT_EQ(widget->width(), (120 * base_x + 2) / 4);
    EXPECT_EQ(widget->height(), (100 * base_y + 4) / 8);
    QWidget *button = AfxWidgetFromHandle(dialog.GetDlgItem(ID_RECORDED_BUTTON)->GetSafeHwnd());
    EXPECT_EQ(button->geometry(), QRect((70 * base_x + 2) / 4, (22 * base_y + 4) / 8,
                                        (40 * base_x + 2) / 4, (14 * base_y + 4) / 8));
    EXPECT_EQ(widget->windowTitle(), QString("test dialog"));
}

} // namespace

namespace {

TEST_F(DialogTest, TheSongFaceIsShownWithAnInstalledCjkSerif) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    QWidget *widget = AfxWidgetFromHandle(dialog.GetSafeHwnd());
    EXPECT_EQ(QFontInfo(widget->font()).family(), QString("Noto Serif CJK SC"));
    EXPECT_EQ(widget->font().pointSize(), 9);
}

} // namespace

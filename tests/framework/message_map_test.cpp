// Message maps and dialogs on every back end: commands reach the most derived entry first, the
// dialog's own map ends it on IDOK and IDCANCEL, unknown messages change nothing, clicks and
// activations reach the map, timers tick, posted messages arrive on the window's thread, texts
// cross in UTF-8, and a modal dialog returns how it ended.
#include "tests/framework/dialog_driver.h"
#include "tests/framework/shared_dialog.h"
#include "tests/framework/test_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using namespace dialog_test;

WPARAM Command(int id) {
    return static_cast<WPARAM>(static_cast<UINT>(id) & 0xFFFFu) |
           (static_cast<WPARAM>(BN_CLICKED) << 16);
}

class DialogTest : public SharedDialogTest<> {};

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
        {"an unmapped button changes nothing", false, ID_UNMAPPED_BUTTON, {}, false},
        {"IDOK ends the dialog", false, IDOK, {}, true},
        {"IDCANCEL ends the dialog", false, IDCANCEL, {}, true},
        {"a derived IDOK entry comes first", true, IDOK, {"ok"}, false},
        {"the base's entries still apply", true, ID_RECORDED_BUTTON, {"button 20"}, false},
        {"IDCANCEL in a derived dialog", true, IDCANCEL, {}, true},
    };
    // A dialog of each kind, made again once a case has ended it.
    std::unique_ptr<TestDialog> plain, derived;
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TestDialog> &dialog = c.ok_recording ? derived : plain;
        if (!dialog || !dialog->IsWindowVisible()) {
            dialog = c.ok_recording ? std::make_unique<OkRecordingDialog>()
                                    : std::make_unique<TestDialog>();
            ASSERT_TRUE(dialog->Create(TEST_DIALOG_ID));
            ASSERT_TRUE(dialog->IsWindowVisible());
        }
        dialog->commands.clear();
        dialog->SendMessage(WM_COMMAND, Command(c.id), 0);
        EXPECT_EQ(dialog->commands, c.recorded);
        EXPECT_EQ(dialog->IsWindowVisible() == FALSE, c.ends);
    }
}

TEST_F(DialogTest, UnknownMessagesGoToDefaultHandling) {
    LRESULT result = 99;
    EXPECT_FALSE(dialog_.DispatchMessage(WM_USER + 500, 0, 0, 1, 2, &result));
    EXPECT_EQ(result, 99);
    EXPECT_EQ(dialog_.SendMessage(WM_USER + 500, 1, 2), 0);
    EXPECT_TRUE(dialog_.IsWindowVisible());
    EXPECT_TRUE(dialog_.commands.empty());
    EXPECT_TRUE(dialog_.pings.empty());
}

TEST_F(DialogTest, AClickOnAButtonIsItsCommand) {
    Click(dialog_, ID_RECORDED_BUTTON);
    EXPECT_EQ(dialog_.commands, std::vector<std::string>{"button 20"});
    EXPECT_TRUE(dialog_.IsWindowVisible());
}

TEST_F(DialogTest, ActivationIsToldToTheDialog) {
    ASSERT_TRUE(Activate(dialog_));
    ASSERT_TRUE(ActivateElsewhere());
    ASSERT_FALSE(dialog_.activations.empty());
    EXPECT_EQ(dialog_.activations.back(), "0");

    dialog_.activations.clear();
    ASSERT_TRUE(Activate(dialog_));
    EXPECT_EQ(dialog_.activations, std::vector<std::string>{"1"});
}

// Timers tick until killed or until their window goes: while the dialog's other timer goes on
// ticking, the killed one and the ended window's stay silent.
TEST_F(DialogTest, TimersTickUntilKilledOrTheirWindowEnds) {
    TestDialog ended;
    ASSERT_TRUE(ended.Create(TEST_DIALOG_ID));
    ended.SetTimer(5, 10, nullptr);
    ended.DestroyWindow();
    EXPECT_EQ(ended.GetSafeHwnd(), nullptr);
    EXPECT_EQ(ended.SetTimer(5, 10, nullptr), 0u);

    EXPECT_EQ(dialog_.SetTimer(5, 10, nullptr), 5u);
    EXPECT_EQ(dialog_.SetTimer(6, 10, nullptr), 6u);
    ASSERT_TRUE(PumpUntil([&] { return dialog_.ticks[5] >= 3; }));
    EXPECT_TRUE(dialog_.KillTimer(5));
    EXPECT_FALSE(dialog_.KillTimer(5));
    Drain();
    const int ticks_when_killed = dialog_.ticks[5];
    const int other_ticks = dialog_.ticks[6];
    ASSERT_TRUE(PumpUntil([&] { return dialog_.ticks[6] >= other_ticks + 5; }));
    EXPECT_EQ(dialog_.ticks[5], ticks_when_killed);
    EXPECT_EQ(ended.ticks[5], 0);
}

TEST_F(DialogTest, MessagesPostedFromAnotherThreadArriveOnTheWindowThread) {
    const HWND window = dialog_.GetSafeHwnd();
    BOOL posted = FALSE;
    std::thread poster([&] { posted = PostMessageA(window, WM_TEST_PING, 618, -3); });
    poster.join();
    EXPECT_TRUE(posted);
    // Nothing runs on the poster's thread: the message waits for the window's loop.
    EXPECT_TRUE(dialog_.pings.empty());
    ASSERT_TRUE(PumpUntil([&] { return !dialog_.pings.empty(); }));
    EXPECT_EQ(dialog_.pings.front(), (std::pair<WPARAM, LPARAM>{618, -3}));
    EXPECT_TRUE(dialog_.ping_on_window_thread);
}

TEST_F(DialogTest, APostToADestroyedWindowIsDropped) {
    TestDialog gone;
    ASSERT_TRUE(gone.Create(TEST_DIALOG_ID));
    const HWND window = gone.GetSafeHwnd();
    ASSERT_TRUE(PostMessageA(window, WM_TEST_PING, 1, 0));
    gone.DestroyWindow();
    EXPECT_FALSE(PostMessageA(window, WM_TEST_PING, 2, 0));
    Drain();
    EXPECT_TRUE(gone.pings.empty());
}

TEST_F(DialogTest, PostMessageQueuesForLaterAndSendMessageAnswersAtOnce) {
    ASSERT_TRUE(dialog_.PostMessage(WM_TEST_PING, 4, 5));
    EXPECT_TRUE(dialog_.pings.empty());
    ASSERT_TRUE(PumpUntil([&] { return dialog_.pings.size() == 1; }));
    EXPECT_EQ(dialog_.SendMessage(WM_TEST_PING, 6, 7), 7) << "not the handler's result";
    EXPECT_EQ(dialog_.pings.back(), (std::pair<WPARAM, LPARAM>{6, 7}));
}

TEST_F(DialogTest, TextsCrossTheBoundaryAsUtf8) {
    CWnd *edit = dialog_.GetDlgItem(ID_TEXT);
    edit->SetWindowText("文件名：固件.bin\r\n第二行");
    EXPECT_EQ(TextOf(*edit), "文件名：固件.bin\r\n第二行");
    EXPECT_EQ(edit->GetWindowTextLength(), static_cast<int>(TextOf(*edit).size()));
    char small[8];
    EXPECT_EQ(edit->GetWindowText(small, sizeof small), 7);
}

TEST_F(DialogTest, DestroyingTheWindowDetachesEveryBoundObject) {
    CComboBox bound;
    CDataExchange exchange(&dialog_);
    DDX_Control(&exchange, ID_SORTED_LIST, bound);
    ASSERT_NE(bound.GetSafeHwnd(), nullptr);
    const HWND window = dialog_.GetSafeHwnd();
    dialog_.DestroyWindow();
    EXPECT_FALSE(PostMessageA(window, WM_TEST_PING, 1, 0)) << "the window is still there";
    EXPECT_EQ(dialog_.GetSafeHwnd(), nullptr);
    EXPECT_EQ(bound.GetSafeHwnd(), nullptr);
    EXPECT_EQ(bound.GetCount(), CB_ERR);
}

TEST(DialogCreation, AMissingTemplateMakesNoWindow) {
    CDialog dialog(424242);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.Create(424242));
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

// How a modal dialog ends, done by the dialog's own code or by the user once its loop runs.
struct EndingRow {
    const char *name;
    int end_in_init;
    std::function<void(TestDialog &)> later;
    INT_PTR result;
    std::vector<std::string> commands;
};

const EndingRow EndingRows[] = {
    {"ended_with_a_value_in_its_initialisation", 42, nullptr, 42, {}},
    {"ended_with_a_value_after_a_command",
     0,
     [](TestDialog &d) {
         d.SendMessage(WM_COMMAND, Command(ID_RECORDED_BUTTON), 0);
         d.EndDialog(17);
     },
     17,
     {"button 20"}},
    {"cancel_posted",
     0,
     [](TestDialog &d) { d.PostMessage(WM_COMMAND, IDCANCEL, 0); },
     IDCANCEL,
     {}},
    {"ok_posted", 0, [](TestDialog &d) { d.PostMessage(WM_COMMAND, IDOK, 0); }, IDOK, {}},
    {"the_close_box", 0, [](TestDialog &d) { CloseBox(d); }, IDCANCEL, {}},
    // Keys reach the dialog's keyboard handling in the modal loop: Esc cancels wherever the
    // focus is, Enter runs the default button (IDOK here).
    {"escape_in_the_text", 0, [](TestDialog &d) { Press(d, ID_TEXT, Key::Escape); }, IDCANCEL, {}},
    {"escape_in_a_list",
     0,
     [](TestDialog &d) { Press(d, ID_SORTED_LIST, Key::Escape); },
     IDCANCEL,
     {}},
    {"escape_on_a_button",
     0,
     [](TestDialog &d) { Press(d, ID_RECORDED_BUTTON, Key::Escape); },
     IDCANCEL,
     {}},
    {"enter_in_a_list", 0, [](TestDialog &d) { Press(d, ID_SORTED_LIST, Key::Enter); }, IDOK, {}},
};

TEST(ModalDialogTest, DoModalReturnsHowTheDialogEnded) {
    RegisterTestDialogTemplate();
    for (const EndingRow &row : EndingRows) {
        SCOPED_TRACE(row.name);
        TestDialog dialog;
        dialog.end_in_init = row.end_in_init;
        dialog.later = row.later;
        EXPECT_EQ(dialog.DoModal(), row.result);
        EXPECT_EQ(dialog.commands, row.commands);
        EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    }
}

} // namespace

// The keyboard and mouse of a dialog on every back end: Enter runs the default button (or the
// push button that has the focus) and is never typed into a control, Tab follows the template
// order past hidden controls and group boxes, hidden controls take no clicks and a group box
// lets clicks through to the controls over it. (Esc and the close box: the modal endings.)
#include "tests/framework/dialog_driver.h"
#include "tests/framework/shared_dialog.h"
#include "tests/framework/test_dialog.h"

#include <gtest/gtest.h>

namespace {

using namespace dialog_test;

class DialogKeyboardTest : public SharedDialogTest<OkRecordingDialog> {
protected:
    void SetUp() override {
        SharedDialogTest::SetUp();
        ASSERT_TRUE(Activate(dialog_));
    }
};

struct EnterCase {
    const char *name;
    int focus_id;
    Key key;
    const char *expected_command;
};

TEST_F(DialogKeyboardTest, EnterRunsTheDefaultButtonOrTheFocusedOne) {
    const EnterCase cases[] = {
        {"in the multi-line text", ID_TEXT, Key::Enter, "ok"},
        {"keypad Enter in the text", ID_TEXT, Key::KeypadEnter, "ok"},
        {"in a sorted list", ID_SORTED_LIST, Key::Enter, "ok"},
        {"in a plain list", ID_PLAIN_LIST, Key::Enter, "ok"},
        {"on the default button", IDOK, Key::Enter, "ok"},
        {"on another push button", ID_RECORDED_BUTTON, Key::Enter, "button 20"},
    };
    for (const EnterCase &c : cases) {
        SCOPED_TRACE(c.name);
        dialog_.commands.clear();
        Press(dialog_, c.focus_id, c.key);
        EXPECT_EQ(dialog_.commands, std::vector<std::string>{c.expected_command});
        EXPECT_TRUE(dialog_.IsWindowVisible());
    }
}

TEST_F(DialogKeyboardTest, EnterInsertsNoLineBreak) {
    CWnd *text = dialog_.GetDlgItem(ID_TEXT);
    text->SetWindowText("line");
    Press(dialog_, ID_TEXT, Key::Enter);
    TypeAtEnd(dialog_, ID_TEXT, "s");
    EXPECT_EQ(TextOf(*text), "lines");
}

TEST_F(DialogKeyboardTest, EnterOnADisabledDefaultButtonDoesNothing) {
    dialog_.GetDlgItem(IDOK)->EnableWindow(FALSE);
    Press(dialog_, ID_TEXT, Key::Enter);
    EXPECT_TRUE(dialog_.commands.empty());
    EXPECT_TRUE(dialog_.IsWindowVisible());
}

TEST_F(DialogKeyboardTest, TabFollowsTheTemplateOrderPastHiddenControls) {
    const int expected[] = {
        ID_SORTED_LIST,     IDOK,          ID_TEXT, ID_PLAIN_LIST, ID_RECORDED_BUTTON,
        ID_UNMAPPED_BUTTON, ID_SORTED_LIST};
    Press(dialog_, ID_SORTED_LIST, Key::Tab);
    for (size_t i = 1; i < sizeof expected / sizeof expected[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FocusedControl(dialog_), expected[i]);
        Press(dialog_, 0, Key::Tab);
    }
}

TEST_F(DialogKeyboardTest, HiddenControlsTakeNoClicks) {
    EXPECT_FALSE(dialog_.GetDlgItem(ID_HIDDEN_BUTTON)->IsWindowVisible());
    const Box hidden = PlaceOf(dialog_, ID_HIDDEN_BUTTON);
    const int x = hidden.left + hidden.width / 2, y = hidden.top + hidden.height / 2;
    EXPECT_EQ(ControlAt(dialog_, x, y), ID_TEXT) << "the text under it does not take the click";
    ClickAt(dialog_, x, y);
    EXPECT_TRUE(dialog_.commands.empty());
}

TEST_F(DialogKeyboardTest, AGroupBoxLetsClicksThroughToTheControlsOverIt) {
    // The sorted list and the OK button lie inside the group box.
    const Box ok = PlaceOf(dialog_, IDOK);
    const int x = ok.left + ok.width / 2, y = ok.top + ok.height / 2;
    EXPECT_EQ(ControlAt(dialog_, x, y), IDOK);
    ClickAt(dialog_, x, y);
    EXPECT_EQ(dialog_.commands, std::vector<std::string>{"ok"});
}

} // namespace

// The keyboard of a dialog: Enter runs the default button (or the push button that has the
// focus) and is never typed into a control, Esc and the close box cancel, Tab follows the
// template order past hidden controls and group boxes, and hidden controls take no clicks.
#include "tests/framework/qt_poll.h"
#include "tests/framework/test_dialog.h"

#include "platform/framework/qt/afx_qt.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QWidget *WidgetOf(CWnd &dialog, int id) {
    CWnd *control = dialog.GetDlgItem(id);
    return control ? AfxWidgetFromHandle(control->GetSafeHwnd()) : nullptr;
}

// Where the keyboard goes when a control has the focus: an editable list types into its
// edit field.
QWidget *KeyTarget(QWidget *control) {
    if (auto *combo = qobject_cast<QComboBox *>(control); combo && combo->lineEdit())
        return combo->lineEdit();
    return control;
}

class DialogKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestDialogTemplate();
        ASSERT_TRUE(dialog_.Create(TEST_DIALOG_ID));
        window_ = AfxWidgetFromHandle(dialog_.GetSafeHwnd());
        window_->activateWindow();
        ASSERT_TRUE(qz_test::PollUntil([&] { return window_->isActiveWindow(); }));
    }

    OkRecordingDialog dialog_;
    QWidget *window_ = nullptr;
};

struct EnterCase {
    const char *name;
    int focus_id;
    Qt::Key key;
    const char *expected_command;
};

TEST_F(DialogKeyboardTest, EnterRunsTheDefaultButtonOrTheFocusedOne) {
    const EnterCase cases[] = {
        {"in the multi-line text", ID_TEXT, Qt::Key_Return, "ok"},
        {"keypad Enter in the text", ID_TEXT, Qt::Key_Enter, "ok"},
        {"in a sorted list", ID_SORTED_LIST, Qt::Key_Return, "ok"},
        {"in a plain list", ID_PLAIN_LIST, Qt::Key_Return, "ok"},
        {"on the default button", IDOK, Qt::Key_Return, "ok"},
        {"on another push button", ID_RECORDED_BUTTON, Qt::Key_Return, "button 20"},
    };
    for (const EnterCase &c : cases) {
        SCOPED_TRACE(c.name);
        dialog_.commands.clear();
        QWidget *control = WidgetOf(dialog_, c.focus_id);
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(KeyTarget(control), c.key);
        EXPECT_EQ(dialog_.commands, std::vector<std::string>{c.expected_command});
        EXPECT_TRUE(dialog_.IsWindowVisible());
    }
}

TEST_F(DialogKeyboardTest, EnterInsertsNoLineBreak) {
    auto *text = qobject_cast<QPlainTextEdit *>(WidgetOf(dialog_, ID_TEXT));
    ASSERT_NE(text, nullptr);
    dialog_.GetDlgItem(ID_TEXT)->SetWindowText("line");
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, "s");
    CString content;
    dialog_.GetDlgItem(ID_TEXT)->GetWindowText(content);
    EXPECT_EQ(content, "lines");
    EXPECT_EQ(text->document()->blockCount(), 1);
}

TEST_F(DialogKeyboardTest, EnterOnADisabledDefaultButtonDoesNothing) {
    dialog_.GetDlgItem(IDOK)->EnableWindow(FALSE);
    QTest::keyClick(WidgetOf(dialog_, ID_TEXT), Qt::Key_Return);
    EXPECT_TRUE(dialog_.commands.empty());
    EXPECT_TRUE(dialog_.IsWindowVisible());
}

TEST_F(DialogKeyboardTest, TabFollowsTheTemplateOrderPastHiddenControls) {
    const int expected[] = {
        ID_SORTED_LIST,     IDOK,          ID_TEXT, ID_PLAIN_LIST, ID_RECORDED_BUTTON,
        ID_UNMAPPED_BUTTON, ID_SORTED_LIST};
    WidgetOf(dialog_, ID_SORTED_LIST)->setFocus(Qt::TabFocusReason);
    for (size_t i = 0; i + 1 < sizeof expected / sizeof expected[0]; ++i) {
        SCOPED_TRACE(i);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        const QWidget *expected_control = WidgetOf(dialog_, expected[i]);
        EXPECT_TRUE(focus == expected_control || focus->parentWidget() == expected_control);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == WidgetOf(dialog_, ID_SORTED_LIST) ||
                focus->parentWidget() == WidgetOf(dialog_, ID_SORTED_LIST));
}

TEST_F(DialogKeyboardTest, HiddenControlsTakeNoClicks) {
    QWidget *hidden = WidgetOf(dialog_, ID_HIDDEN_BUTTON);
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(dialog_.GetDlgItem(ID_HIDDEN_BUTTON)->IsWindowVisible());
    const QPoint centre = hidden->geometry().center();
    QWidget *under = window_->childAt(centre);
    EXPECT_NE(under, hidden);
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(dialog_.commands.empty());
}

TEST_F(DialogKeyboardTest, AGroupBoxLetsClicksThroughToTheControlsOverIt) {
    // The sorted list and button 1 lie inside the group box.
    QWidget *ok = WidgetOf(dialog_, IDOK);
    EXPECT_EQ(window_->childAt(ok->geometry().center()), ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dialog_.commands, std::vector<std::string>{"ok"});
}

struct CancelCase {
    const char *name;
    int focus_id; // 0: the close box
};

TEST(DialogCancelTest, EscAndTheCloseBoxEndTheModalLoop) {
    RegisterTestDialogTemplate();
    const CancelCase cases[] = {
        {"Esc in the text", ID_TEXT},
        {"Esc in a list", ID_SORTED_LIST},
        {"Esc on a button", ID_RECORDED_BUTTON},
        {"the close box", 0},
    };
    for (const CancelCase &c : cases) {
        SCOPED_TRACE(c.name);
        OkRecordingDialog dialog;
        bool pressed = false;
        QTimer::singleShot(0, [&] {
            QWidget *window = AfxWidgetFromHandle(dialog.GetSafeHwnd());
            if (!window)
                return;
            pressed = true;
            if (c.focus_id == 0) {
                window->close();
                return;
            }
            QWidget *control = WidgetOf(dialog, c.focus_id);
            control->setFocus();
            QTest::keyClick(KeyTarget(control), Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_TRUE(pressed);
        EXPECT_TRUE(dialog.commands.empty());
    }
}

} // namespace

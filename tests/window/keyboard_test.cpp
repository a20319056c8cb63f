// The main window's keyboard: Enter runs button 1's handler wherever it is pressed (a push
// button with the focus takes it itself) and never adds a line break or closes the window;
// Esc and the close box end the modal loop.
#include "tests/framework/qt_poll.h"
#include "tests/support/window_on_pty.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

namespace window_test {
namespace {

using namespace qz_test;

// The main window with button 1 and "读版本号" observed, so the routing of Enter shows.
class ObservedWindow : public CComDlgDlg {
public:
    // Handlers that ran, in order, so a test sees which one Enter reached and how often.
    std::vector<std::string> pressed;
    afx_msg void OnButtonOne() { pressed.push_back("button 1"); }
    afx_msg void OnReadVersion() { pressed.push_back("读版本号"); }
    DECLARE_MESSAGE_MAP()
};

// The derived map is searched before the base class's, so these entries replace the real handlers
// and Enter opens no port and reads no version.
BEGIN_MESSAGE_MAP(ObservedWindow, CComDlgDlg)
ON_BN_CLICKED(IDOK, OnButtonOne)
ON_BN_CLICKED(IDC_BTN_READ_VERSION, OnReadVersion)
END_MESSAGE_MAP()

class EnterTest : public qz_test::OpenWindowTest<ObservedWindow> {
protected:
    // Stopped timers keep a tick from changing the status text, and the window must be active
    // before setFocus can give a control the keyboard.
    void SetUp() override {
        OpenWindowTest::SetUp();
        StopTimers();
        Window()->activateWindow();
        ASSERT_TRUE(qz_test::PollUntil([&] { return Window()->isActiveWindow(); }));
    }
};

struct EnterRow {
    const char *name;
    int focus_id;
    const char *handler;
};

TEST_F(EnterTest, EnterRunsButtonOnesHandler) {
    const EnterRow rows[] = {
        {"in the status line", IDC_EDIT_STATUS, "button 1"},
        {"in the port list", IDC_COMBO_PORT, "button 1"},
        {"in the baud list", IDC_COMBO_BAUD, "button 1"},
        {"in the model list", IDC_COMBO_MODEL, "button 1"},
        {"on button 1", IDOK, "button 1"},
        {"on 读版本号, which takes it itself", IDC_BTN_READ_VERSION, "读版本号"},
    };
    for (const EnterRow &row : rows) {
        SCOPED_TRACE(row.name);
        window_->pressed.clear();
        Widget(row.focus_id)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(KeyTarget(Widget(row.focus_id)), Qt::Key_Return);
        // Comparing with a list of one entry also fails if the handler runs twice or a second
        // handler runs.
        EXPECT_EQ(window_->pressed, std::vector<std::string>{row.handler});
        EXPECT_TRUE(window_->IsWindowVisible());
    }
}

TEST_F(EnterTest, EnterTypedInTheStatusLineAddsNoLineBreak) {
    window_->ShowStatus("第一行\r\n第二行", STATUS_KEEP);
    auto *edit = qobject_cast<QPlainTextEdit *>(Widget(IDC_EDIT_STATUS));
    edit->setFocus();
    // With the cursor at the end, a line break that got through would lengthen the text and show
    // in the comparison.
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_Return);
    // Key_Return is the main key and Key_Enter the one on the keypad; both must reach the handler,
    // hence two entries below.
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(Status(), "第一行\r\n第二行");
    EXPECT_EQ(window_->pressed.size(), 2u);
}

using RealWindowTest = qz_test::OpenWindowTest<>;

// Here the real handler runs behind Enter. A message box it raised would be answered by the
// PrivatePorts hook and not block the test.
TEST_F(RealWindowTest, EnterLeavesTheWindowOpen) {
    StopTimers();
    Widget(IDC_EDIT_STATUS)->setFocus();
    QTest::keyClick(Widget(IDC_EDIT_STATUS), Qt::Key_Return);
    QTest::keyClick(KeyTarget(Widget(IDC_COMBO_PORT)), Qt::Key_Return);
    EXPECT_TRUE(window_->IsWindowVisible());
    EXPECT_EQ(Status(), "");
}

struct EndRow {
    const char *name;
    int focus_id; // 0: the close box
};

// No fixture is used, because DoModal creates the window itself. The ports are declared before the
// window so that they outlive it.
TEST(ModalWindowTest, EscAndTheCloseBoxEndTheModalLoop) {
    const EndRow rows[] = {
        {"Esc in the status line", IDC_EDIT_STATUS},
        {"Esc in the port list", IDC_COMBO_PORT},
        {"Esc on 开始升级", IDC_BTN_START},
        {"the close box", 0},
    };
    for (const EndRow &row : rows) {
        SCOPED_TRACE(row.name);
        PrivatePorts ports;
        ASSERT_TRUE(ports.ok());
        CComDlgDlg window;
        bool shown = false;
        // DoModal doesn't return until the window ends, so the keys have to come from inside its
        // loop; the timer is set beforehand and fires there.
        QTimer::singleShot(0, [&] {
            QWidget *widget = WindowWidget(window);
            if (!widget)
                return;
            shown = widget->isVisible();
            if (row.focus_id == 0) {
                widget->close();
                return;
            }
            QWidget *control = WidgetOf(window, row.focus_id);
            control->setFocus();
            QTest::keyClick(KeyTarget(control), Qt::Key_Escape);
        });
        EXPECT_EQ(window.DoModal(), IDCANCEL);
        // Proves that the timer's code found a visible window, so the result came from a window
        // that had really been up.
        EXPECT_TRUE(shown);
        EXPECT_EQ(window.GetSafeHwnd(), nullptr);
        EXPECT_TRUE(ports.message_boxes.empty());
    }
}

} // namespace
} // namespace window_test

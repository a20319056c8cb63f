// The main window as a user finds it: every control's kind, text, visibility and state,
// where the shown ones stand beside each other, the tab order, the initial list items and
// selections.
#include "tests/framework/qt_poll.h"
#include "tests/support/window_on_pty.h"

#include "app/window_image.h"

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace window_test {
namespace {

using namespace qz_test;

using ControlsTest = qz_test::OpenWindowTest<>;

struct ControlRow {
    int id;
    const char *kind; // Qt class
    const char *text; // nullptr: not checked (the lists show their selection)
    bool shown;
};

// One table serves two tests: the check of kind, text and state, and the check that the shown
// controls lie inside the window. The group box is looked up by -1 like any other id.
const ControlRow Controls[] = {
    {IDC_COMBO_PORT, "QComboBox", nullptr, true},
    {IDOK, "QPushButton", "打开串口", true},
    {IDCANCEL, "QPushButton", "退出", false},
    {IDC_EDIT_UNUSED, "QLineEdit", "", false},
    {IDC_EDIT_STATUS, "QPlainTextEdit", "", true},
    {-1, "QGroupBox", "端口：", true},
    {IDC_COMBO_BAUD, "QComboBox", nullptr, true},
    {IDC_BTN_SAVE_PARAMS, "QPushButton", "保存参数", false},
    {IDC_BTN_START, "QPushButton", "开始升级", true},
    {IDC_BTN_CHOOSE_FILE, "QPushButton", "选择文件", true},
    {IDC_BTN_VERIFY, "QPushButton", "校验", false},
    {IDC_BTN_RUN, "QPushButton", "运行", false},
    {IDC_BTN_SAVE, "QPushButton", "保存", false},
    {IDC_BTN_READ_VERSION, "QPushButton", "读版本号", true},
    {IDC_BTN_UPGRADE_VERSION, "QPushButton", "升级版本号", false},
    {IDC_COMBO_MODEL, "QComboBox", nullptr, true},
};

TEST_F(ControlsTest, EveryControlHasItsKindTextAndState) {
    for (const ControlRow &row : Controls) {
        SCOPED_TRACE(row.id);
        CWnd *control = window_->GetDlgItem(row.id);
        // A missing control ends the whole test here, since the lines below use the pointer.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetDlgCtrlID(), row.id);
        QWidget *widget = Widget(row.id);
        ASSERT_NE(widget, nullptr);
        // The class name must match exactly, so a subclass of the named Qt class fails the row.
        EXPECT_STREQ(widget->metaObject()->className(), row.kind);
        // An empty string is still compared, so those rows demand an empty text; a null pointer
        // alone skips the check.
        if (row.text) {
            EXPECT_EQ(TextOf(*control), row.text);
        }
        EXPECT_EQ(control->IsWindowVisible() != FALSE, row.shown);
        // Hidden controls must be enabled as well: it is their visibility that keeps them from the
        // user, not a disabled state.
        EXPECT_TRUE(control->IsWindowEnabled());
    }
}

// Where the shown controls stand, each against the others on the real window: the port group
// at the top (the three lists stacked, the open button beside them), then one under the other
// and as wide as the group, reading the version, choosing the file, starting the upgrade and
// the status line; even margins all round.
class Layout : public ControlsTest {
protected:
    // geometry() is relative to the parent widget, so these rectangles can be compared only
    // between controls that share a parent.
    QRect Place(int id) const { return Widget(id)->geometry(); }
    // QRect's bottom() is the last row inside the rectangle, so touching neighbours count as
    // above: a top of 10 and a height of 20 give a bottom of 29, and a control starting at 30
    // passes.
    static bool Above(const QRect &upper, const QRect &lower) {
        return upper.bottom() < lower.top();
    }
};

TEST_F(Layout, ThePortGroupHoldsTheListsWithTheOpenButtonBesideThem) {
    const QRect group = Place(-1);
    const QRect port = Place(IDC_COMBO_PORT), rate = Place(IDC_COMBO_BAUD);
    const QRect model = Place(IDC_COMBO_MODEL), open = Place(IDOK);
    for (int id : {IDC_COMBO_PORT, IDC_COMBO_BAUD, IDC_COMBO_MODEL, IDOK}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(group.contains(Place(id))) << "outside the port group";
    }
    EXPECT_TRUE(Above(port, rate));
    EXPECT_TRUE(Above(rate, model));
    // The port list is the measure for the other two, so a shift of all three together still
    // passes.
    for (const QRect &list : {rate, model}) {
        EXPECT_EQ(list.left(), port.left());
        EXPECT_EQ(list.width(), port.width());
    }
    EXPECT_LT(port.right(), open.left()) << "the open button is not beside the lists";
    EXPECT_EQ(open.top(), port.top());
    // The button has to reach at least the middle of the lowest list; its exact bottom edge is
    // left open.
    EXPECT_GE(open.bottom(), model.center().y()) << "the open button is not as tall as the lists";
    EXPECT_LT(open.right(), group.right());
}

TEST_F(Layout, TheButtonsAndTheStatusLineFollowTheGroupOneUnderTheOther) {
    const QRect group = Place(-1);
    const int order[] = {IDC_BTN_READ_VERSION, IDC_BTN_CHOOSE_FILE, IDC_BTN_START, IDC_EDIT_STATUS};
    // Each control is compared with the one before it, starting from the group, so the order of
    // the array is the order down the window.
    QRect above = group;
    for (int id : order) {
        SCOPED_TRACE(id);
        const QRect place = Place(id);
        EXPECT_TRUE(Above(above, place));
        EXPECT_EQ(place.left(), group.left());
        EXPECT_EQ(place.width(), group.width());
        above = place;
    }
    // The height is measured against a button, not in pixels, so the check holds when fonts or
    // scaling change.
    EXPECT_GT(Place(IDC_EDIT_STATUS).height(), 2 * Place(IDC_BTN_START).height())
        << "the status line has no room for its lines";
}

TEST_F(Layout, TheWindowFitsItsControlsWithEvenMargins) {
    const QRect window = Window()->rect();
    const QRect group = Place(-1), status = Place(IDC_EDIT_STATUS);
    // The group's left edge sets the margin that the right and bottom edges must match within 2
    // pixels. The right edges are both inclusive, so their difference is the true gap: in a window
    // 300 wide, a group at 10 and 280 wide gives 299 - 289 = 10.
    const int margin = group.left();
    EXPECT_GT(margin, 0);
    EXPECT_GT(group.top(), 0);
    EXPECT_NEAR(window.right() - group.right(), margin, 2);
    EXPECT_NEAR(window.bottom() - status.bottom(), margin, 2);
    for (const ControlRow &row : Controls) {
        if (row.shown) {
            EXPECT_TRUE(window.contains(Place(row.id))) << row.id << " lies outside the window";
        }
    }
}

TEST_F(ControlsTest, TheWindowIsCentredWithItsTitle) {
    QWidget *window = Window();
    EXPECT_EQ(TextOf(*window_), "QZ-Firmware upgrade");
    const QPoint screen_centre = window->screen()->availableGeometry().center();
    // The frame is included in the centring, and the screen area leaves out space reserved by the
    // desktop. The distance adds both axes, so one pixel off in each direction still passes.
    EXPECT_LE((window->frameGeometry().center() - screen_centre).manhattanLength(), 2);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(ControlsTest, TheListsAndTheStatusLineHaveTheirStyles) {
    for (int id : {IDC_COMBO_PORT, IDC_COMBO_BAUD, IDC_COMBO_MODEL}) {
        SCOPED_TRACE(id);
        auto *combo = qobject_cast<QComboBox *>(Widget(id));
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(combo->isEditable());
    }
    auto *status = qobject_cast<QPlainTextEdit *>(Widget(IDC_EDIT_STATUS));
    ASSERT_NE(status, nullptr);
    // The status line accepts typing, which is why the keyboard tests must check that Enter adds
    // no line break to it.
    EXPECT_FALSE(status->isReadOnly());
    EXPECT_EQ(status->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(qobject_cast<QPushButton *>(Widget(IDOK))->isDefault());
}

TEST_F(ControlsTest, TheListsStartWithTheirItemsAndSelections) {
    const std::vector<std::string> rates = {"115200", "57600", "56000", "38400",
                                            "19200",  "14400", "9600",  "4800"};
    const std::vector<std::string> models = {
        "QZ-Tern", "QZ-Wren", "QZ-Robin", "QZ-Heron",  "QZ-Egret", "QZ-Finch", "QZ-Plover",
        "QZ-Lark", "QZ-Kite", "QZ-Otter", "QZ-Otter2", "QZ-Crane", "QZ-Ibis",  "QZ-Bridge"};
    // Reads a list through the CComboBox calls, in list order, so the comparisons below cover the
    // order and number of items as well as their texts.
    auto items = [](const CComboBox &list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i) {
            CString text;
            list.GetLBText(i, text);
            out.push_back(text);
        }
        return out;
    };
    EXPECT_EQ(items(window_->m_cbBaud), rates);
    EXPECT_EQ(items(window_->m_cbModel), models);
    // Selections count from zero: index 4 is the fifth rate, 19200, and index 8 in the model list
    // is the ninth name, QZ-Kite. Checking the text too catches a selection that the edit field
    // doesn't show.
    EXPECT_EQ(window_->m_cbBaud.GetCurSel(), 4);
    EXPECT_EQ(TextOf(window_->m_cbBaud), "19200");
    EXPECT_EQ(window_->m_cbModel.GetCurSel(), 8);
    EXPECT_EQ(TextOf(window_->m_cbModel), "QZ-Kite");
}

TEST_F(ControlsTest, TheMembersAreBoundToTheirControls) {
    EXPECT_EQ(window_->m_cbBaud.GetSafeHwnd(), window_->GetDlgItem(IDC_COMBO_BAUD)->GetSafeHwnd());
    EXPECT_EQ(window_->m_cbPort.GetSafeHwnd(), window_->GetDlgItem(IDC_COMBO_PORT)->GetSafeHwnd());
    EXPECT_EQ(window_->m_editStatus.GetSafeHwnd(),
              window_->GetDlgItem(IDC_EDIT_STATUS)->GetSafeHwnd());
    EXPECT_EQ(window_->m_cbModel.GetSafeHwnd(),
              window_->GetDlgItem(IDC_COMBO_MODEL)->GetSafeHwnd());
    // Two null handles would also compare equal, so this shows that the baud list is bound to a
    // live control.
    EXPECT_NE(window_->m_cbBaud.GetSafeHwnd(), nullptr);
}

TEST_F(ControlsTest, TheWindowStartsClean) {
    EXPECT_EQ(Status(), "");
    // StatusTicks is shared by the whole process. The PrivatePorts destructor zeroes it, so a
    // count left by an earlier test doesn't show up here.
    EXPECT_EQ(StatusTicks, 0);
    EXPECT_EQ(WindowImage.length, 0u);
    EXPECT_FALSE(window_->m_Port.Session().RunUnfinished());
    EXPECT_FALSE(window_->m_Port.Session().TransferBusy());
    EXPECT_NE(window_->m_hIcon, nullptr);
}

// The icon the system shows for the window: a 48-pixel picture whose corners are see-through
// and whose middle is opaque.
TEST_F(ControlsTest, TheWindowShowsItsIcon) {
    const QIcon icon = Window()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // Converting to ARGB32 gives every pixel an alpha value, whatever format the picture had.
    const QImage shown = icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
    // An icon may return a smaller picture than was asked for, so the size is settled before the
    // pixel at 47, 47 is read.
    ASSERT_EQ(shown.size(), QSize(48, 48));
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(47, 47)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(24, 24)), 255);
}

TEST_F(ControlsTest, TabGoesThroughTheShownControlsInTemplateOrder) {
    // Eight controls and then the first one again, so the last Tab press that is checked has to
    // wrap round. The order differs from the one on screen.
    const int order[] = {IDC_COMBO_PORT,       IDOK,
                         IDC_EDIT_STATUS,      IDC_COMBO_BAUD,
                         IDC_BTN_START,        IDC_BTN_CHOOSE_FILE,
                         IDC_BTN_READ_VERSION, IDC_COMBO_MODEL,
                         IDC_COMBO_PORT};
    Window()->activateWindow();
    // Qt reports a focus widget only while a window of the application is active, and activation
    // may arrive later than the request.
    ASSERT_TRUE(qz_test::PollUntil([&] { return Window()->isActiveWindow(); }));
    // The first control of the tab order has the focus from the start.
    for (size_t i = 0; i < sizeof order / sizeof order[0]; ++i) {
        SCOPED_TRACE(order[i]);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // An editable list has the focus itself and passes the keys to its edit field.
        EXPECT_TRUE(focus == Widget(order[i]) || focus == KeyTarget(Widget(order[i])))
            << focus->metaObject()->className();
        // The key goes to the widget that really has the focus, so each step starts from where the
        // previous Tab led.
        QTest::keyClick(focus, Qt::Key_Tab);
    }
}

TEST_F(ControlsTest, TheHiddenControlsTakeNoClicks) {
    for (int id : {IDCANCEL, IDC_EDIT_UNUSED, IDC_BTN_VERIFY, IDC_BTN_RUN, IDC_BTN_SAVE_PARAMS,
                   IDC_BTN_SAVE, IDC_BTN_UPGRADE_VERSION}) {
        SCOPED_TRACE(id);
        QWidget *hidden = Widget(id);
        ASSERT_NE(hidden, nullptr);
        // childAt passes over hidden widgets and returns the deepest visible one at the point,
        // which is where a real click would land.
        QWidget *under = Window()->childAt(hidden->geometry().center());
        ASSERT_NE(under, nullptr);
        EXPECT_NE(under, hidden);
        // What lies there is the status line.
        EXPECT_TRUE(under == Widget(IDC_EDIT_STATUS) ||
                    Widget(IDC_EDIT_STATUS)->isAncestorOf(under));
    }
}

} // namespace
} // namespace window_test

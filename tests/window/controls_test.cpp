// The main window as the template lays it out: every control's id, kind, text, visibility,
// state and place, the tab order, the initial list items and selections.
#include "tests/framework/qt_poll.h"
#include "tests/support/window_on_pty.h"

#include "app/window_image.h"
#include "platform/framework/qt/dialog_builder.h"

#include <QApplication>
#include <QComboBox>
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
    int x, y, cx, cy; // dialog units
};

const ControlRow Controls[] = {
    {IDC_COMBO_PORT, "QComboBox", nullptr, true, 13, 14, 71, 72},
    {IDOK, "QPushButton", "打开串口", true, 87, 14, 71, 43},
    {IDCANCEL, "QPushButton", "退出", false, 51, 121, 22, 14},
    {IDC_EDIT_UNUSED, "QLineEdit", "", false, 7, 121, 102, 12},
    {IDC_EDIT_STATUS, "QPlainTextEdit", "", true, 7, 122, 155, 46},
    {-1, "QGroupBox", "端口：", true, 7, 3, 155, 57},
    {IDC_COMBO_BAUD, "QComboBox", nullptr, true, 13, 29, 71, 92},
    {IDC_BTN_SAVE_PARAMS, "QPushButton", "保存参数", false, 49, 128, 50, 14},
    {IDC_BTN_START, "QPushButton", "开始升级", true, 7, 102, 155, 18},
    {IDC_BTN_CHOOSE_FILE, "QPushButton", "选择文件", true, 7, 82, 155, 18},
    {IDC_BTN_VERIFY, "QPushButton", "校验", false, 19, 127, 54, 11},
    {IDC_BTN_RUN, "QPushButton", "运行", false, 7, 125, 155, 18},
    {IDC_BTN_SAVE, "QPushButton", "保存", false, 7, 133, 56, 12},
    {IDC_BTN_READ_VERSION, "QPushButton", "读版本号", true, 7, 62, 155, 18},
    {IDC_BTN_UPGRADE_VERSION, "QPushButton", "升级版本号", false, 79, 133, 54, 17},
    {IDC_COMBO_MODEL, "QComboBox", nullptr, true, 13, 44, 71, 155},
};

AfxDialogUnits Units() {
    return AfxDialogUnitsOf(AfxDialogFont("宋体", 9, 0, false));
}

TEST_F(ControlsTest, EveryControlIsAsTheTemplateHasIt) {
    const AfxDialogUnits units = Units();
    for (const ControlRow &row : Controls) {
        SCOPED_TRACE(row.id);
        CWnd *control = window_->GetDlgItem(row.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetDlgCtrlID(), row.id);
        QWidget *widget = Widget(row.id);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), row.kind);
        if (row.text) {
            EXPECT_EQ(TextOf(*control), row.text);
        }
        EXPECT_EQ(control->IsWindowVisible() != FALSE, row.shown);
        EXPECT_TRUE(control->IsWindowEnabled());
        const QRect place = widget->geometry();
        EXPECT_EQ(place.x(), units.ToPixelsX(row.x));
        EXPECT_EQ(place.y(), units.ToPixelsY(row.y));
        EXPECT_EQ(place.width(), units.ToPixelsX(row.cx));
        // A list's template height includes its open list; closed it is one line high.
        if (std::string(row.kind) != "QComboBox") {
            EXPECT_EQ(place.height(), units.ToPixelsY(row.cy));
        } else {
            EXPECT_LT(place.height(), units.ToPixelsY(row.cy));
        }
    }
}

TEST_F(ControlsTest, TheWindowIsTheTemplatesSizeAndCentred) {
    const AfxDialogUnits units = Units();
    QWidget *window = Window();
    EXPECT_EQ(window->size(), QSize(units.ToPixelsX(169), units.ToPixelsY(175)));
    EXPECT_EQ(TextOf(*window_), "QZ-Firmware upgrade");
    const QPoint screen_centre = window->screen()->availableGeometry().center();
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
    EXPECT_NE(window_->m_cbBaud.GetSafeHwnd(), nullptr);
}

TEST_F(ControlsTest, TheWindowStartsClean) {
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(StatusTicks, 0);
    EXPECT_EQ(WindowImage.length, 0u);
    const TransferProgress progress = window_->m_Port.Session().Progress();
    EXPECT_EQ(progress.phase, RunPhase::Idle);
    EXPECT_FALSE(progress.block_armed);
    EXPECT_EQ(progress.block_index, 0);
    EXPECT_EQ(progress.block_count, 0);
    EXPECT_FALSE(window_->m_Port.Session().TransferBusy());
    EXPECT_NE(window_->m_hIcon, nullptr);
    EXPECT_FALSE(Window()->windowIcon().isNull());
}

TEST_F(ControlsTest, TabGoesThroughTheShownControlsInTemplateOrder) {
    const int order[] = {IDC_COMBO_PORT,       IDOK,
                         IDC_EDIT_STATUS,      IDC_COMBO_BAUD,
                         IDC_BTN_START,        IDC_BTN_CHOOSE_FILE,
                         IDC_BTN_READ_VERSION, IDC_COMBO_MODEL,
                         IDC_COMBO_PORT};
    Window()->activateWindow();
    ASSERT_TRUE(qz_test::PollUntil([&] { return Window()->isActiveWindow(); }));
    // The first control of the tab order has the focus from the start.
    for (size_t i = 0; i < sizeof order / sizeof order[0]; ++i) {
        SCOPED_TRACE(order[i]);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // An editable list has the focus itself and passes the keys to its edit field.
        EXPECT_TRUE(focus == Widget(order[i]) || focus == KeyTarget(Widget(order[i])))
            << focus->metaObject()->className();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
}

TEST_F(ControlsTest, TheHiddenControlsTakeNoClicks) {
    for (int id : {IDCANCEL, IDC_EDIT_UNUSED, IDC_BTN_VERIFY, IDC_BTN_RUN, IDC_BTN_SAVE_PARAMS,
                   IDC_BTN_SAVE, IDC_BTN_UPGRADE_VERSION}) {
        SCOPED_TRACE(id);
        QWidget *hidden = Widget(id);
        ASSERT_NE(hidden, nullptr);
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

// The Windows back end of the framework through real windows of the system: the dialog built
// from its template, its controls, the message map fed by real messages, and the texts
// crossing into UTF-16 and back.
#include "platform/framework/afx_resources.h"
#include "tests/windows/ui/ui_test_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

class Win32DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterUiTestDialogTemplate();
        ASSERT_TRUE(dialog.Create(UI_TEST_DIALOG_ID));
        ASSERT_NE(dialog.GetSafeHwnd(), nullptr);
    }
    void TearDown() override { dialog.DestroyWindow(); }

    HWND Item(int id) { return GetDlgItem(dialog.GetSafeHwnd(), id); }
    CComboBox &Combo(int id) { return *static_cast<CComboBox *>(dialog.GetDlgItem(id)); }

    UiTestDialog dialog;
};

struct ControlRow {
    const char *name;
    int id;
    const wchar_t *window_class;
    const char *text;
    bool visible;
};

const ControlRow Controls[] = {
    {"sorted_list", ID_SORTED_LIST, L"ComboBox", "", true},
    {"default_button", IDOK, L"Button", "确定", true},
    {"hidden_button", ID_HIDDEN_BUTTON, L"Button", "hidden", false},
    {"multi_line_edit", ID_TEXT, L"Edit", "", true},
    {"plain_list", ID_PLAIN_LIST, L"ComboBox", "", true},
    {"recorded_button", ID_RECORDED_BUTTON, L"Button", "record", true},
};

class TemplateControlTest : public Win32DialogTest,
                            public ::testing::WithParamInterface<ControlRow> {};

TEST_P(TemplateControlTest, IsARealControlOfTheSystemWithItsTemplateText) {
    const ControlRow &row = GetParam();
    const HWND control = Item(row.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ClassOf(control), row.window_class);
    CString text;
    dialog.GetDlgItem(row.id)->GetWindowText(text);
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(IsWindowVisible(control) != FALSE, row.visible);
    EXPECT_EQ(dialog.GetDlgItem(row.id)->GetDlgCtrlID(), row.id);
}

INSTANTIATE_TEST_SUITE_P(Template, TemplateControlTest, ::testing::ValuesIn(Controls),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Win32DialogTest, ControlsSitWhereTheirDialogUnitsSayInTheDialogFont) {
    const AfxDialogTemplate *t = AfxFindDialogTemplate(UI_TEST_DIALOG_ID);
    ASSERT_NE(t, nullptr);
    for (size_t i = 0; i < t->item_count; ++i) {
        const AfxDialogItem &item = t->items[i];
        if (item.id < 0 || item.control_class == AfxControlClass::ComboBox)
            continue; // a combo box's height is its closed height, not the template's
        // Position and size are converted each on its own, so the far edge is the sum of
        // two rounded values, not the rounded far edge.
        RECT expected = {item.x, item.y, item.cx, item.cy};
        MapDialogRect(dialog.GetSafeHwnd(), &expected);
        RECT actual;
        GetWindowRect(Item(item.id), &actual);
        MapWindowPoints(nullptr, dialog.GetSafeHwnd(), reinterpret_cast<POINT *>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left) << item.id;
        EXPECT_EQ(actual.top, expected.top) << item.id;
        EXPECT_EQ(actual.right - actual.left, expected.right) << item.id;
        EXPECT_EQ(actual.bottom - actual.top, expected.bottom) << item.id;
    }
}

TEST_F(Win32DialogTest, TheCaptionAndTheFontComeFromTheTemplate) {
    CString caption;
    dialog.GetWindowText(caption);
    EXPECT_EQ(caption, "测试对话框");
    const auto font = reinterpret_cast<HFONT>(SendMessageW(dialog.GetSafeHwnd(), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW face = {};
    ASSERT_NE(GetObjectW(font, sizeof face, &face), 0);
    EXPECT_EQ(std::wstring(face.lfFaceName), L"宋体");
}

TEST_F(Win32DialogTest, InitialItemsArriveInTheirListsWithNoneSelected) {
    CString text;
    ASSERT_EQ(Combo(ID_SORTED_LIST).GetCount(), 2);
    Combo(ID_SORTED_LIST).GetLBText(0, text);
    EXPECT_EQ(text, "a"); // sorted although given second
    ASSERT_EQ(Combo(ID_PLAIN_LIST).GetCount(), 2);
    Combo(ID_PLAIN_LIST).GetLBText(0, text);
    EXPECT_EQ(text, "y"); // as given
    EXPECT_EQ(Combo(ID_SORTED_LIST).GetCurSel(), CB_ERR);
    EXPECT_EQ(Combo(ID_PLAIN_LIST).GetCurSel(), CB_ERR);
}

struct SortRow {
    const char *name;
    std::vector<const char *> added;
    std::vector<const char *> listed;
};

const SortRow SortRows[] = {
    {"com_numbers_as_text", {"COM2", "COM10", "COM1"}, {"COM1", "COM10", "COM2"}},
    {"case_ignored", {"b", "A", "a2"}, {"A", "a2", "b"}},
    {"chinese_items", {"校验", "升级"}, {"升级", "校验"}},
};

class SortedListTest : public Win32DialogTest, public ::testing::WithParamInterface<SortRow> {};

TEST_P(SortedListTest, KeepsItsItemsInTextOrder) {
    CComboBox &list = Combo(ID_SORTED_LIST);
    list.ResetContent();
    for (const char *text : GetParam().added)
        list.AddString(text);
    ASSERT_EQ(list.GetCount(), static_cast<int>(GetParam().listed.size()));
    for (size_t i = 0; i < GetParam().listed.size(); ++i) {
        CString text;
        list.GetLBText(static_cast<int>(i), text);
        EXPECT_EQ(text, GetParam().listed[i]) << i;
    }
    EXPECT_EQ(list.GetCurSel(), CB_ERR);
}

INSTANTIATE_TEST_SUITE_P(Sorting, SortedListTest, ::testing::ValuesIn(SortRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Win32DialogTest, ASelectionPastTheListEmptiesTheEditField) {
    CComboBox &list = Combo(ID_PLAIN_LIST);
    ASSERT_EQ(list.SetCurSel(1), 1);
    CString text;
    list.GetWindowText(text);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(list.SetCurSel(5), CB_ERR);
    EXPECT_EQ(list.GetCurSel(), CB_ERR);
    list.GetWindowText(text);
    EXPECT_EQ(text, "");
}

TEST_F(Win32DialogTest, TypingOverTheEditFieldLeavesNoItemSelected) {
    CComboBox &list = Combo(ID_PLAIN_LIST);
    ASSERT_EQ(list.SetCurSel(0), 0);
    const HWND edit = GetWindow(Item(ID_PLAIN_LIST), GW_CHILD);
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, WM_CHAR, L'7', 0);
    EXPECT_EQ(list.GetCurSel(), CB_ERR);
    EXPECT_EQ(list.SetCurSel(1), 1);
    EXPECT_EQ(list.GetCurSel(), 1);
}

TEST_F(Win32DialogTest, TextsCrossTheBoundaryAsUtf8) {
    CWnd *edit = dialog.GetDlgItem(ID_TEXT);
    edit->SetWindowText("文件名：固件.bin\r\n第二行");
    CString text;
    edit->GetWindowText(text);
    EXPECT_EQ(text, "文件名：固件.bin\r\n第二行");
    EXPECT_EQ(edit->GetWindowTextLength(), static_cast<int>(text.size()));
    char small[8];
    EXPECT_EQ(edit->GetWindowText(small, sizeof small), 7);
}

TEST_F(Win32DialogTest, AClickedButtonReachesItsHandlerThroughWmCommand) {
    SendMessageW(Item(ID_RECORDED_BUTTON), BM_CLICK, 0, 0);
    ASSERT_EQ(dialog.commands.size(), 1u);
    EXPECT_EQ(dialog.commands[0], "button 20");
}

TEST_F(Win32DialogTest, TimersTickThroughWmTimerUntilKilled) {
    ASSERT_EQ(dialog.SetTimer(5, 10, nullptr), 5u);
    EXPECT_TRUE(PumpUntil([&] { return dialog.ticks[5] >= 3; }));
    EXPECT_TRUE(dialog.KillTimer(5));
    const int ticks = dialog.ticks[5];
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(dialog.ticks[5], ticks);
    EXPECT_FALSE(dialog.KillTimer(5));
}

TEST_F(Win32DialogTest, AMessagePostedFromAnotherThreadIsHandledOnTheWindowsThread) {
    const HWND window = dialog.GetSafeHwnd();
    std::thread poster([window] { PostMessageA(window, WM_TEST_PING, 3, 4); });
    poster.join();
    ASSERT_TRUE(PumpUntil([&] { return !dialog.pings.empty(); }));
    EXPECT_EQ(dialog.pings[0].first, 3u);
    EXPECT_EQ(dialog.pings[0].second, 4);
    EXPECT_TRUE(dialog.ping_on_window_thread);
}

TEST_F(Win32DialogTest, ASentUserMessageReturnsTheHandlersResult) {
    EXPECT_EQ(dialog.SendMessage(WM_TEST_PING, 1, 2), 7);
}

TEST_F(Win32DialogTest, DestroyingTheWindowDetachesEveryBoundObject) {
    CComboBox bound;
    CDataExchange exchange(&dialog);
    DDX_Control(&exchange, ID_SORTED_LIST, bound);
    ASSERT_NE(bound.GetSafeHwnd(), nullptr);
    const HWND window = dialog.GetSafeHwnd();
    dialog.DestroyWindow();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_EQ(bound.GetSafeHwnd(), nullptr);
    EXPECT_EQ(bound.GetCount(), CB_ERR);
}

struct ModalRow {
    const char *name;
    std::function<void(UiTestDialog &)> on_init;
    INT_PTR result;
};

const ModalRow ModalRows[] = {
    {"ended_with_a_value", [](UiTestDialog &d) { d.EndDialog(42); }, 42},
    {"cancel_posted", [](UiTestDialog &d) { d.PostMessage(WM_COMMAND, IDCANCEL, 0); }, IDCANCEL},
    {"ok_posted", [](UiTestDialog &d) { d.PostMessage(WM_COMMAND, IDOK, 0); }, IDOK},
    {"closed_by_the_system_menu",
     [](UiTestDialog &d) { d.PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
    // Keys reach the dialog manager of the modal loop: Esc cancels, Enter runs the default
    // button (IDOK here).
    {"escape_key", [](UiTestDialog &d) { d.PostMessage(WM_KEYDOWN, VK_ESCAPE, 0); }, IDCANCEL},
    {"enter_key", [](UiTestDialog &d) { d.PostMessage(WM_KEYDOWN, VK_RETURN, 0); }, IDOK},
};

class ModalDialogTest : public ::testing::TestWithParam<ModalRow> {};

TEST_P(ModalDialogTest, DoModalReturnsHowTheDialogEnded) {
    RegisterUiTestDialogTemplate();
    UiTestDialog dialog;
    dialog.on_init = GetParam().on_init;
    EXPECT_EQ(dialog.DoModal(), GetParam().result);
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Endings, ModalDialogTest, ::testing::ValuesIn(ModalRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Win32DialogCreation, AnUnknownTemplateMakesNoWindow) {
    CDialog dialog(4242);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.Create(4242));
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

} // namespace

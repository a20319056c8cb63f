// What the system tells a dialog beyond clicks and timers, through real windows: a list about
// to drop down, the dialog activated and deactivated, files dropped from Explorer; and the list
// operations that keep a list in step with what is there.
#include "platform/win32/utf16.h"
#include "tests/windows/ui/file_drop.h"
#include "tests/windows/ui/ui_test_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Drop = std::vector<std::string>;

// Each test gets a new fixture object with its own dialog, so the recorded vectors start empty.
class Win32EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered first, because Create names the template only by its id.
        RegisterUiTestDialogTemplate();
        ASSERT_TRUE(dialog.Create(UI_TEST_DIALOG_ID));
    }
    void TearDown() override { dialog.DestroyWindow(); }

    // The id must be one of the template's lists: the pointer is neither checked for null nor for
    // its type.
    CComboBox &Combo(int id) { return *static_cast<CComboBox *>(dialog.GetDlgItem(id)); }
    static std::vector<std::string> Items(CComboBox &list) {
        std::vector<std::string> items;
        for (int i = 0; i < list.GetCount(); ++i) {
            CString text;
            list.GetLBText(i, text);
            items.push_back(text);
        }
        return items;
    }
    static std::string Text(CWnd &window) {
        CString text;
        window.GetWindowText(text);
        return text;
    }

    UiTestDialog dialog;
};

TEST_F(Win32EventsTest, DeletingAnItemLeavesTheEditFieldAsItWas) {
    CComboBox &list = Combo(ID_SORTED_LIST);
    // Clears the template's "a" and "b", so the indexes below count only the strings added here.
    list.ResetContent();
    for (const char *item : {"COM12\r\n", "COM3\r\n", "COM7\r\n"})
        list.AddString(item);
    // The list sorts as text, not by number: COM12, COM3, COM7, which puts COM7 at index 2.
    ASSERT_EQ(list.SetCurSel(2), 2); // COM7

    // DeleteString returns the number of items left, here 3 - 1 = 2.
    EXPECT_EQ(list.DeleteString(0), 2);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"COM3\r\n", "COM7\r\n"}));
    // COM7 moved from index 2 to 1 when COM12 went, and the selection's index moved with it.
    EXPECT_EQ(list.GetCurSel(), 1) << "the selection stays with its item";

    EXPECT_EQ(list.DeleteString(1), 1); // the selected item itself
    EXPECT_EQ(list.GetCurSel(), CB_ERR);
    // Only COM3 at index 0 remains, so index 1 is out of range: the call fails and the count stays
    // 1.
    EXPECT_EQ(list.DeleteString(1), CB_ERR);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(Win32EventsTest, FindStringExactMatchesWholeTextsInAnyCase) {
    CComboBox &list = Combo(ID_SORTED_LIST);
    list.ResetContent();
    // Sorted, these stand at indexes 0 to 3 in the order written; the lower-case "com3" still
    // comes after COM12.
    for (const char *item : {"COM1\r\n", "COM12\r\n", "com3\r\n", "固件"})
        list.AddString(item);
    // The search begins after the given index, so -1 starts at the top.
    EXPECT_EQ(list.FindStringExact(-1, "COM12\r\n"), 1);
    EXPECT_EQ(list.FindStringExact(-1, "COM3\r\n"), 2);
    EXPECT_EQ(list.FindStringExact(-1, "COM1"), CB_ERR) << "not a prefix";
    // Starting after index 0, the search passes 1 to 3, wraps round and finds the item at 0 last.
    EXPECT_EQ(list.FindStringExact(0, "COM1\r\n"), 0) << "round past the end to the top";
    EXPECT_EQ(list.FindStringExact(-1, "固件"), 3);
    EXPECT_EQ(list.FindStringExact(-1, "COM9\r\n"), CB_ERR);
}

TEST_F(Win32EventsTest, DroppingDownTellsTheDialogBeforeTheListShows) {
    // With the template's "a" and "b" this makes three items, the count expected below.
    Combo(ID_SORTED_LIST).AddString("c");
    const HWND list = dialog.GetDlgItem(ID_SORTED_LIST)->GetSafeHwnd();
    SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(list, CB_SHOWDROPDOWN, FALSE, 0);
    // One entry, 3: opening the list called the handler once and closing it added nothing.
    EXPECT_EQ(dialog.dropdowns, std::vector<int>{3});
    const HWND plain = dialog.GetDlgItem(ID_PLAIN_LIST)->GetSafeHwnd();
    SendMessageW(plain, CB_SHOWDROPDOWN, TRUE, 0); // a list the dialog's map does not name
    SendMessageW(plain, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_EQ(dialog.dropdowns, std::vector<int>{3});
}

// SetActiveWindow sends its activation messages before it returns, so the records can be checked
// without pumping.
TEST_F(Win32EventsTest, ActivationIsToldToTheDialog) {
    const HWND elsewhere = CreateWindowExW(0, L"STATIC", L"elsewhere", WS_POPUP | WS_VISIBLE, 0, 0,
                                           50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(elsewhere, nullptr);
    SetActiveWindow(elsewhere);
    // Stops the test here if nothing was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE(dialog.activations.empty());
    // State 0 is deactivation. The window taking over was made directly with CreateWindowExW, and
    // the expected text has no " other" for it.
    EXPECT_EQ(dialog.activations.back(), "0");

    // Cleared so that the next comparison covers exactly the one activation that follows.
    dialog.activations.clear();
    SetActiveWindow(dialog.GetSafeHwnd());
    EXPECT_EQ(dialog.activations, std::vector<std::string>{"1"});
    EXPECT_EQ(GetActiveWindow(), dialog.GetSafeHwnd());
    DestroyWindow(elsewhere);
}

// Adds a temporary folder holding one subfolder and one empty file, so a drop can name one of each
// kind.
class Win32DropTest : public Win32EventsTest {
protected:
    void SetUp() override {
        Win32EventsTest::SetUp();
        wchar_t temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        folder_ = Utf8(temp) + "qz-drop-" + std::to_string(GetCurrentProcessId());
        // Fails if a folder of this name is already there, so a test never starts among old files.
        ASSERT_TRUE(CreateDirectoryW(Utf16(folder_).c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(Utf16(Path("固件目录")).c_str(), nullptr));
        const HANDLE file = CreateFileW(Utf16(Path("固件.bin")).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    void TearDown() override {
        Win32EventsTest::TearDown();
        // The file and the subfolder go first, as RemoveDirectoryW refuses a folder that is not
        // empty.
        DeleteFileW(Utf16(Path("固件.bin")).c_str());
        RemoveDirectoryW(Utf16(Path("固件目录")).c_str());
        RemoveDirectoryW(Utf16(folder_).c_str());
    }
    std::string Path(const char *name) const { return folder_ + "\\" + name; }

    std::string folder_;
};

// Checks the style in three steps, off at first, on, then off again, so DragAcceptFiles is shown
// to clear it as well as set it.
TEST_F(Win32DropTest, TheDialogAcceptsFilesWhenItSaysSo) {
    const HWND window = dialog.GetSafeHwnd();
    EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    dialog.DragAcceptFiles(TRUE);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    dialog.DragAcceptFiles(FALSE);
    EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
}

TEST_F(Win32DropTest, DroppedFilesReachTheDialogWithTheirFolders) {
    dialog.DragAcceptFiles(TRUE);
    // This helper sends the message straight to the window and returns after the handler, so drops
    // can be compared at once.
    DropFiles(dialog.GetSafeHwnd(), {Path("固件.bin"), Path("固件目录")});
    // One drop makes one entry, its paths in the order given; OnDropFiles adds the "/" to the
    // folder.
    const Drop expected = {Path("固件.bin"), Path("固件目录") + "/"};
    EXPECT_EQ(dialog.drops, std::vector<Drop>{expected});
}

} // namespace

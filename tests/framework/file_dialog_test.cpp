// File dialogs and message boxes answered by their hooks, and the conversion of a dialog's
// filter into Qt's form.
#include "platform/framework/afx.h"
#include "platform/framework/qt/file_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Covers two separate things: a pure conversion of filter strings, driven by a table, and hooks
// that answer file dialogs and message boxes in place of a user. The hook tests install a lambda,
// open the dialog or box, and check both what the lambda received and what the caller got back.
struct FilterCase {
    const char *name;
    // Labels and patterns alternate between bars, and a double bar ends the list.
    // "Images|*.png;*.jpg||" becomes "Images (*.png *.jpg)": the semicolon turns into a space, and
    // the patterns in brackets follow the label.
    const char *filter;
    const char *expected;
};

TEST(FileFilterTest, ConvertsToQtsForm) {
    const FilterCase cases[] = {
        {"the program's filter",
         "二进制文件 (*.bin)|*.bin|文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*||",
         "二进制文件 (*.bin);;文本文件 (*.txt);;所有文件 (*)"},
        {"several patterns", "Images|*.png;*.jpg||", "Images (*.png *.jpg)"},
        {"no closing bars", "Binary|*.bin", "Binary (*.bin)"},
        {"a label without patterns in it", "Firmware|*.bin;*.hex||", "Firmware (*.bin *.hex)"},
        {"the list ends at the double bar", "Binary|*.bin||Other|*.x", "Binary (*.bin)"},
        {"empty", "", ""},
        {"none", nullptr, ""},
    };
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AfxQtFileFilter(c.filter).toStdString(), c.expected);
    }
}

class HookTest : public ::testing::Test {
protected:
    // The hooks outlive a test and some capture its local variables by reference, so one left
    // installed could write to variables that are gone.
    void TearDown() override {
        AfxSetFileDialogHook(nullptr);
        AfxSetMessageBoxHook(nullptr);
    }
};

TEST_F(HookTest, AnAnsweredFileDialogGivesThePath) {
    // A start value other than empty tells a hook that was offered an empty path from one that
    // never ran.
    std::string offered = "unset";
    AfxSetFileDialogHook([&](std::string &path) {
        offered = path;
        path = "/tmp/固件.bin";
        return true;
    });
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       "所有文件 (*.*)|*.*||");
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), "/tmp/固件.bin");
    EXPECT_EQ(offered, "");
}

TEST_F(HookTest, ACancelledFileDialogGivesNoPath) {
    AfxSetFileDialogHook([](std::string &path) {
        // Sets a path and still refuses, to show that the path is dropped when the hook returns
        // false.
        path = "/ignored";
        return false;
    });
    CFileDialog dialog(TRUE);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetPathName(), "");
}

TEST_F(HookTest, MessageBoxesGoToTheHook) {
    std::string text, caption;
    // MB_OK is 0, so starting from 0 would hide a type that never arrived.
    UINT type = 0xFFFF;
    AfxSetMessageBoxHook([&](const char *t, const char *c, UINT ty) {
        text = t;
        caption = c;
        type = ty;
        return IDCANCEL;
    });
    CWnd nowhere;
    // A box with just an OK button cannot yield IDCANCEL by itself, so this answer must come from
    // the hook.
    EXPECT_EQ(nowhere.MessageBox("open fail", "COM5", MB_OK), IDCANCEL);
    EXPECT_EQ(text, "open fail");
    EXPECT_EQ(caption, "COM5");
    EXPECT_EQ(type, MB_OK);
    EXPECT_EQ(AfxMessageBox("完成", MB_ICONINFORMATION), IDCANCEL);
    EXPECT_EQ(text, "完成");
    EXPECT_EQ(type, MB_ICONINFORMATION);
}

} // namespace

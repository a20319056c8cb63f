// File dialogs and message boxes answered by their hooks on every back end, as the tests and
// scripted runs answer them: nothing waits for a user who is not there.
#include "platform/framework/afx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class HookTest : public ::testing::Test {
protected:
    void TearDown() override {
        AfxSetFileDialogHook(nullptr);
        AfxSetMessageBoxHook(nullptr);
    }
};

TEST_F(HookTest, AnAnsweredFileDialogGivesThePath) {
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
        path = "/ignored";
        return false;
    });
    CFileDialog dialog(TRUE);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetPathName(), "");
}

TEST_F(HookTest, MessageBoxesGoToTheHook) {
    std::string text, caption;
    UINT type = 0xFFFF;
    AfxSetMessageBoxHook([&](const char *t, const char *c, UINT ty) {
        text = t;
        caption = c;
        type = ty;
        return IDCANCEL;
    });
    CWnd nowhere;
    EXPECT_EQ(nowhere.MessageBox("open fail", "COM5", MB_OK), IDCANCEL);
    EXPECT_EQ(text, "open fail");
    EXPECT_EQ(caption, "COM5");
    EXPECT_EQ(type, MB_OK);
    EXPECT_EQ(nowhere.MessageBox("no caption"), IDCANCEL);
    EXPECT_EQ(caption, "Error") << "untitled boxes are titled as the system titles them";
    EXPECT_EQ(AfxMessageBox("完成", MB_ICONINFORMATION), IDCANCEL);
    EXPECT_EQ(text, "完成");
    EXPECT_EQ(type, MB_ICONINFORMATION);
}

} // namespace

// File dialogs and message boxes answered by their hooks on every back end, as the tests and
// scripted runs answer them: nothing waits for a user who is not there.
#include "platform/framework/afx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class HookTest : public ::testing::Test {
protected:
    // The hooks hold references to locals of the test body, so neither may outlive it. Clearing
    // both here also keeps one test's answers out of the next when an assertion has failed.
    void TearDown() override {
        AfxSetFileDialogHook(nullptr);
        AfxSetMessageBoxHook(nullptr);
    }
};

struct FileAnswer {
    const char *name;
    bool answered;
    INT_PTR result;
    const char *path;
};

TEST_F(HookTest, AFileDialogGivesWhatItsHookAnswers) {
    const FileAnswer answers[] = {
        {"answered", true, IDOK, "/tmp/固件.bin"},
        {"cancelled", false, IDCANCEL, ""},
    };
    for (const FileAnswer &answer : answers) {
        SCOPED_TRACE(answer.name);
        // Differs from the empty path expected below, so that check also shows the hook ran.
        std::string offered = "unset";
        AfxSetFileDialogHook([&](std::string &path) {
            offered = path;
            // Written in the cancelled row too: GetPathName must then still be empty, so a path
            // filled in by a hook that returns false is dropped.
            path = "/tmp/固件.bin";
            return answer.answered;
        });
        CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                           "所有文件 (*.*)|*.*||");
        EXPECT_EQ(dialog.DoModal(), answer.result);
        EXPECT_EQ(dialog.GetPathName(), answer.path);
        EXPECT_EQ(offered, "");
    }
}

TEST_F(HookTest, MessageBoxesGoToTheHook) {
    std::string text, caption;
    // A start value unlike both types checked below, so a match can only come from the hook.
    UINT type = 0xFFFF;
    AfxSetMessageBoxHook([&](const char *t, const char *c, UINT ty) {
        text = t;
        caption = c;
        type = ty;
        return IDCANCEL;
    });
    // No window is ever created for this object; the hook must answer without one.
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

// The skin operations: a skin file found from the current directory, with backslashes as
// folder separators, gives dialogs its look; a missing file changes nothing.
#include "tests/framework/qt_poll.h"
#include "tests/framework/test_dialog.h"

#include "platform/framework/qt/afx_qt.h"
#include "platform/skin/skin.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The tests compare the whole sheet, closing newline included, so a loaded file's text must reach
// the widget unchanged.
const char SkinSheet[] = "QDialog { background-color: #123456; }\n";

// Each test runs in a fresh folder of its own as the current directory.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestDialogTemplate();
        // mkdtemp writes the folder's name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/qz-skin-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(folder_);
        SkinInitialize(AfxGetInstanceHandle(), nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // The old directory comes back first: the removal would otherwise take away the current
        // directory, and the next test's current_path() would fail.
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    void WriteSkin(const std::string &relative, const std::string &content) {
        // ofstream makes no folders, so the parents come first. The temporary stream closes at the
        // end of its statement, so the skin can be loaded right after the call.
        fs::create_directories((fs::path(folder_) / relative).parent_path());
        std::ofstream(fs::path(folder_) / relative) << content;
    }

    static QString SheetOf(const CWnd &window) {
        // The widget's own sheet, without what it inherits from the application.
        return AfxWidgetFromHandle(window.GetSafeHwnd())->styleSheet();
    }

    fs::path folder_;
    fs::path previous_;
};

TEST_F(SkinTest, ARelativePathIsFoundFromTheCurrentDirectory) {
    WriteSkin("Skins/KromoBlue.smf", SkinSheet);
    EXPECT_TRUE(SkinLoadFile(".\\Skins\\KromoBlue.smf"));
    EXPECT_TRUE(SkinSetDialogSkin("Dialog"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    // The look may arrive only once events run, so it is awaited.
    EXPECT_TRUE(qz_test::PollUntil([&] { return SheetOf(dialog) == SkinSheet; }));
    EXPECT_TRUE(dialog.IsWindowVisible());
}

TEST_F(SkinTest, AMissingFileChangesNothing) {
    WriteSkin("Skins/First.smf", SkinSheet);
    // Whatever a test before this one left applied is the look to keep.
    TestDialog before;
    ASSERT_TRUE(before.Create(TEST_DIALOG_ID));
    // Lets a look that is still on its way arrive, so that the sheet noted next is the settled
    // one.
    qz_test::DrainEvents();
    const QString sheet_before = SheetOf(before);
    const QString application_sheet = qApp->styleSheet();

    EXPECT_FALSE(SkinLoadFile(".\\Skins\\Missing.smf"));
    // Neither result is checked; what counts is that the sheets afterwards equal those noted
    // before, whether or not an earlier test had loaded a skin.
    SkinSetWindowSkin(before.GetSafeHwnd(), "MainFrame");
    SkinSetDialogSkin("Dialog");
    TestDialog after;
    ASSERT_TRUE(after.Create(TEST_DIALOG_ID));
    qz_test::DrainEvents();
    EXPECT_EQ(SheetOf(before), sheet_before);
    EXPECT_EQ(SheetOf(after), sheet_before);
    EXPECT_EQ(qApp->styleSheet(), application_sheet);
    EXPECT_TRUE(after.IsWindowVisible());
}

TEST_F(SkinTest, ANullWindowIsSkipped) {
    WriteSkin("Skins/KromoBlue.smf", SkinSheet);
    ASSERT_TRUE(SkinLoadFile("Skins/KromoBlue.smf"));
    // A skin is loaded by now, so the refusal is due to the null window alone.
    EXPECT_FALSE(SkinSetWindowSkin(nullptr, "MainFrame"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    EXPECT_TRUE(SkinSetWindowSkin(dialog.GetSafeHwnd(), "MainFrame"));
    EXPECT_EQ(SheetOf(dialog), QString(SkinSheet));
}

TEST_F(SkinTest, ASkinLoadedLaterReachesSkinnedDialogs) {
    // The two sheets share no colour: finding "red" proves the first was applied, and the exact
    // match at the end proves the second replaced it rather than being added.
    WriteSkin("Skins/A.smf", "QDialog { color: red; }\n");
    WriteSkin("Skins/B.smf", SkinSheet);
    ASSERT_TRUE(SkinLoadFile("Skins/A.smf"));
    ASSERT_TRUE(SkinSetDialogSkin("Dialog"));
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(TEST_DIALOG_ID));
    ASSERT_TRUE(qz_test::PollUntil([&] { return SheetOf(dialog).contains("red"); }));
    ASSERT_TRUE(SkinLoadFile("Skins/B.smf"));
    // No events run between the load and this check, so loading must restyle open dialogs before
    // it returns.
    EXPECT_EQ(SheetOf(dialog), QString(SkinSheet));
}

} // namespace

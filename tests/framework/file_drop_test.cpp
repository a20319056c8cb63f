// Files dragged from the file manager onto a dialog, on every back end: they reach the dialog's
// message map as WM_DROPFILES once the dialog accepts files, wherever over the dialog they are
// let go, with their folders marked.
#include "tests/framework/dialog_driver.h"
#include "tests/framework/shared_dialog.h"
#include "tests/framework/test_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace dialog_test;
using Drop = std::vector<std::string>;

// Makes a real folder holding two files and a subfolder, drops them on the dialog and reads what
// its message handling recorded in drops. An entry there is one whole drop, itself a list of
// paths, so several files let go together make one entry. Acceptance is switched on inside the
// tests, since one of them needs the dialog before that.
class FileDrop : public SharedDialogTest<> {
protected:
    void SetUp() override {
        SharedDialogTest::SetUp();
        folder_ = NewTempFolder("qz-drop");
        // Path() puts names straight after this folder, so an empty one would place the test's
        // files somewhere else.
        ASSERT_FALSE(folder_.empty());
        ASSERT_TRUE(MakeFolder(Path("固件目录")));
        ASSERT_TRUE(WriteFile(Path("固件.bin"), "firmware"));
        ASSERT_TRUE(WriteFile(Path("second.bin"), "firmware"));
    }
    void TearDown() override { RemoveFolder(folder_); }

    std::string Path(const char *name) const { return folder_ + name; }

    std::string folder_;
};

TEST_F(FileDrop, DroppedFilesReachTheDialogWithTheirFolders) {
    dialog_.DragAcceptFiles(TRUE);
    EXPECT_TRUE(DropFiles(dialog_, {Path("固件.bin"), Path("固件目录"), Path("second.bin")}));
    // The paths keep the order of the drop, and the subfolder is told from the files by the slash
    // added at its end.
    const Drop expected = {Path("固件.bin"), Path("固件目录") + "/", Path("second.bin")};
    EXPECT_EQ(dialog_.drops, std::vector<Drop>{expected});
}

TEST_F(FileDrop, AControlUnderTheDropDoesNotKeepTheFiles) {
    dialog_.DragAcceptFiles(TRUE);
    for (int control : {ID_TEXT, ID_SORTED_LIST, ID_RECORDED_BUTTON}) {
        SCOPED_TRACE("over control " + std::to_string(control));
        // Drops accumulate in the dialog, so the previous control's entry has to go before the
        // next comparison.
        dialog_.drops.clear();
        EXPECT_TRUE(DropFiles(dialog_, {Path("固件.bin")}, control));
        EXPECT_EQ(dialog_.drops, std::vector<Drop>(1, Drop{Path("固件.bin")}));
    }
    EXPECT_EQ(TextOf(*dialog_.GetDlgItem(ID_TEXT)), "") << "the edit field took the file's name";
}

TEST_F(FileDrop, NothingIsTakenUnlessTheDialogAcceptsFiles) {
    EXPECT_FALSE(DropFiles(dialog_, {Path("固件.bin")}))
        << "taken before the dialog accepted files";
    dialog_.DragAcceptFiles(TRUE);
    // Accepting and then withdrawing checks that FALSE really undoes TRUE, not merely that the
    // initial state refuses.
    dialog_.DragAcceptFiles(FALSE);
    EXPECT_FALSE(DropFiles(dialog_, {Path("固件.bin")})) << "taken after it stopped accepting";
    EXPECT_TRUE(dialog_.drops.empty());
}

} // namespace

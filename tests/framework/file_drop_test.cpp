// Files dragged from a file manager onto a dialog: Qt's drag and drop reaches the dialog's
// message map as WM_DROPFILES once the dialog accepts files, wherever over the dialog the
// files are let go, and only files of this machine.
#include "tests/framework/test_dialog.h"
#include "tests/support/file_drag.h"

#include "platform/framework/qt/afx_qt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using Drop = std::vector<std::string>;

class FileDrop : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestDialogTemplate();
        ASSERT_TRUE(dialog_.Create(TEST_DIALOG_ID));
        folder_ = fs::temp_directory_path() / ("qz-drop-" + std::to_string(getpid()));
        fs::create_directories(folder_ / "固件目录");
        std::ofstream(folder_ / "固件.bin") << "firmware";
        std::ofstream(folder_ / "second.bin") << "firmware";
    }
    void TearDown() override {
        dialog_.DestroyWindow();
        fs::remove_all(folder_);
    }

    std::string Path(const char *name) const { return (folder_ / name).string(); }

    // Drags the files over the control (0: the dialog itself) and lets go; true when taken.
    bool DragAndDrop(const QList<QUrl> &urls, int over = 0) {
        QWidget *dialog = AfxWidgetFromHandle(dialog_.GetSafeHwnd());
        QWidget *target = over ? AfxWidgetFromHandle(dialog_.GetDlgItem(over)->GetSafeHwnd()) : dialog;
        return qz_test::DragAndDrop(dialog, target, urls);
    }
    QList<QUrl> Files(const std::vector<std::string> &names) const {
        std::vector<std::string> paths;
        for (const std::string &name : names)
            paths.push_back(Path(name.c_str()));
        return qz_test::LocalFiles(paths);
    }

    TestDialog dialog_;
    fs::path folder_;
};

TEST_F(FileDrop, DroppedFilesReachTheDialogWithTheirFolders) {
    dialog_.DragAcceptFiles(TRUE);
    EXPECT_TRUE(DragAndDrop(Files({"固件.bin", "固件目录", "second.bin"})));
    const Drop expected = {Path("固件.bin"), Path("固件目录") + "/", Path("second.bin")};
    EXPECT_EQ(dialog_.drops, std::vector<Drop>{expected});
}

TEST_F(FileDrop, AControlUnderTheDropDoesNotKeepTheFiles) {
    dialog_.DragAcceptFiles(TRUE);
    const QList<QUrl> urls = Files({"固件.bin"});
    for (int control : {ID_TEXT, ID_SORTED_LIST, ID_RECORDED_BUTTON}) {
        SCOPED_TRACE("over control " + std::to_string(control));
        dialog_.drops.clear();
        EXPECT_TRUE(DragAndDrop(urls, control));
        EXPECT_EQ(dialog_.drops, std::vector<Drop>(1, Drop{Path("固件.bin")}));
    }
    CString text;
    dialog_.GetDlgItem(ID_TEXT)->GetWindowText(text);
    EXPECT_EQ(std::string(text), "") << "the edit field took the file's name as text";
}

TEST_F(FileDrop, NothingIsTakenUnlessTheDialogAcceptsLocalFiles) {
    const QList<QUrl> local = Files({"固件.bin"});
    EXPECT_FALSE(DragAndDrop(local)) << "taken before the dialog accepted files";

    dialog_.DragAcceptFiles(TRUE);
    EXPECT_FALSE(DragAndDrop({QUrl("https://www.example.com/firmware.bin")}));
    EXPECT_FALSE(DragAndDrop({local.front(), QUrl("https://www.example.com/firmware.bin")}));

    dialog_.DragAcceptFiles(FALSE);
    EXPECT_FALSE(DragAndDrop(local));
    EXPECT_TRUE(dialog_.drops.empty());
}

} // namespace

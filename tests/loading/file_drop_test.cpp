// A firmware file dragged from the file manager onto the real window: it is chosen exactly as
// "选择文件" chooses it, with the same checks and texts; several files, a folder, and a file
// dropped while blocks go out are refused, saying why.
#include "app/window_image.h"
#include "tests/loading/image_files.h"
#include "tests/support/file_drag.h"
#include "tests/support/window_on_pty.h"

#include <algorithm>
#include <filesystem>

namespace loading_test {
namespace {

const char kOneFileOnly[] = "一次只能拖入一个固件文件！";
const char kNoFolders[] = "不能拖入文件夹，请拖入一个固件文件！";
const char kBusy[] = "正在升级，请等待升级结束后再选择文件！";

// What choosing a file left behind.
struct Chosen {
    std::string status;
    int32_t ticks;
    size_t length;
    std::vector<uint8_t> bytes;
    bool operator==(const Chosen &other) const {
        return status == other.status && ticks == other.ticks && length == other.length &&
               bytes == other.bytes;
    }
};

class FileDrop : public qz_test::WindowOnPty<> {
protected:
    void SetUp() override {
        WindowOnPty::SetUp();
        ASSERT_FALSE(folder_.path().empty());
        AddPort(12);
        OpenWindow();
    }
    void TearDown() override {
        WindowOnPty::TearDown();
        WindowImage.Clear();
    }

    // Drops the files on the window, over its status line as anywhere else.
    bool Drop(const std::vector<std::string> &paths) {
        return qz_test::DragAndDrop(Window(), Widget(IDC_EDIT_STATUS), qz_test::LocalFiles(paths));
    }
    Chosen WhatWasChosen() {
        return {Status(), StatusTicks, WindowImage.length,
                std::vector<uint8_t>(WindowImage.bytes, WindowImage.bytes + WindowImage.length)};
    }
    // A file shown before the next choice, so a choice that changes nothing shows.
    void ChooseSomethingElse() {
        ASSERT_TRUE(WriteFile(folder_ / "other.bin", 100, 9));
        ChooseFile(folder_ / "other.bin");
        ASSERT_EQ(WindowImage.length, 100u);
    }

    TempFolder folder_;
};

struct FileCase {
    const char *name;
    long size; // -1: no such file by the time it is read
};

TEST_F(FileDrop, ADroppedFileIsChosenAsTheFileDialogChoosesIt) {
    const FileCase cases[] = {
        {"a firmware file", 5000},
        {"an empty file", 0},
        {"a file too long for its blocks", 128 * 1024 + 1},
        {"a file gone before it is read", -1},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_ / (std::string(c.name) + ".bin");
        if (c.size >= 0) {
            ASSERT_TRUE(WriteFile(path, static_cast<size_t>(c.size), 4));
        }

        ChooseSomethingElse();
        ChooseFile(path);
        const Chosen by_dialog = WhatWasChosen();
        ChooseSomethingElse();
        const int dialogs_before = ports_.file_dialogs_shown;
        EXPECT_TRUE(Drop({path}));
        EXPECT_EQ(WhatWasChosen(), by_dialog) << "by the dialog: " << by_dialog.status
                                              << "\nby the drop: " << Status();
        EXPECT_EQ(ports_.file_dialogs_shown, dialogs_before) << "a drop opens no dialog";
    }
}

struct RefusedCase {
    const char *name;
    std::vector<std::string> names;
    const char *status;
};

TEST_F(FileDrop, SeveralFilesOrAFolderAreRefusedAndTheImageStays) {
    ASSERT_TRUE(WriteFile(folder_ / "a.bin", 300, 1));
    ASSERT_TRUE(WriteFile(folder_ / "b.bin", 400, 2));
    std::filesystem::create_directory(folder_ / "固件");
    const RefusedCase cases[] = {
        {"two files", {"a.bin", "b.bin"}, kOneFileOnly},
        {"a file and a folder", {"a.bin", "固件"}, kOneFileOnly},
        {"a folder", {"固件"}, kNoFolders},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        ChooseSomethingElse();
        std::vector<std::string> paths;
        for (const std::string &name : c.names)
            paths.push_back(folder_ / name);

        EXPECT_TRUE(Drop(paths));

        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(WindowImage.length, 100u) << "the chosen image stays";
    }
}

TEST_F(FileDrop, AFileDroppedWhileBlocksGoOutIsRefusedAsTheButtonRefuses) {
    ASSERT_TRUE(WriteFile(folder_ / "image.bin", 20 * 1024, 5));
    ChooseFile(folder_ / "image.bin");
    ASSERT_TRUE(qz_test::OpenPortOf(window(), 12));
    Click(IDC_BTN_START);
    ASSERT_TRUE(window().m_Port.Session().TransferBusy());
    ASSERT_TRUE(WriteFile(folder_ / "next.bin", 300, 6));

    EXPECT_TRUE(Drop({folder_ / "next.bin"}));

    EXPECT_EQ(Status(), kBusy);
    EXPECT_EQ(WindowImage.length, 20u * 1024);
    EXPECT_TRUE(window().m_Port.Session().TransferBusy()) << "the run goes on";
}

} // namespace
} // namespace loading_test

// Choosing a firmware file through the real window: what ends up in the image buffer, the
// length, the block size and the status line.
#include "app/window_image.h"
#include "tests/loading/image_files.h"
#include "tests/support/window_on_pty.h"
#include "tests/loading/unprivileged_run.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loading_test {
namespace {

constexpr int kRowTern = 0;         // 1024-byte blocks
constexpr int kRowEgret = 4;        // 2048-byte blocks
constexpr uint16_t kNoCrc = 0xFFFF; // the CRC over no bytes at all

class ImageLoading : public qz_test::WindowOnPty<> {
protected:
    void SetUp() override {
        WindowOnPty::SetUp();
        ASSERT_FALSE(folder_.path().empty());
        AddPort(12); // for the tests that start an upgrade
        OpenWindow();
    }

    // Writes the file and chooses it; returns its path.
    std::string Choose(const std::string &name, size_t size, uint8_t seed) {
        const std::string path = folder_ / name;
        EXPECT_TRUE(WriteFile(path, size, seed));
        ChooseFile(path);
        return path;
    }

    void SelectModel(int row) { ASSERT_EQ(window().m_cbModel.SetCurSel(row), row); }

    static bool ImageIs(size_t size, uint8_t seed) {
        for (size_t i = 0; i < size; ++i)
            if (WindowImage.bytes[i] != PatternByte(i, seed))
                return false;
        return std::all_of(WindowImage.bytes + size, WindowImage.bytes + IMAGE_BUFFER_SIZE,
                           [](uint8_t b) { return b == 0; });
    }
    static bool NoImage() { return WindowImage.length == 0 && ImageIs(0, 0); }

    static std::string LoadedText(const std::string &path, size_t size) {
        return "文件名：" + path + "，文件长度：" + std::to_string(size);
    }

    TempFolder folder_;
};

struct LimitCase {
    const char *name;
    int model_row;
    size_t size;
    bool loaded;
};

TEST_F(ImageLoading, LengthMustStayUnder128BlocksOfTheModelsBlockSize) {
    const LimitCase cases[] = {
        {"1024-byte blocks, one byte short of 128 blocks", kRowTern, 131071, true},
        {"1024-byte blocks, exactly 128 blocks", kRowTern, 131072, false},
        {"2048-byte blocks, one byte short of 128 blocks", kRowEgret, 262143, true},
        {"2048-byte blocks, exactly 128 blocks and the whole buffer", kRowEgret, 262144, false},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.name);
        // An image is already loaded, so a rejection has something to discard.
        Choose("previous.bin", 700, 9);
        ASSERT_EQ(WindowImage.length, 700u);
        SelectModel(c.model_row);

        const std::string path = Choose("image.bin", c.size, 1);

        EXPECT_EQ(WindowImage.block_size, c.model_row == kRowEgret ? 2048 : 1024);
        EXPECT_EQ(window().m_strFilePath, path);
        if (c.loaded) {
            EXPECT_EQ(WindowImage.length, c.size);
            EXPECT_TRUE(ImageIs(c.size, 1));
            EXPECT_EQ(Status(), LoadedText(path, c.size));
            EXPECT_EQ(StatusTicks, 60);
        } else {
            EXPECT_TRUE(NoImage()) << "WindowImage.length " << WindowImage.length;
            EXPECT_EQ(Status(), "文件长度超出范围！");
            EXPECT_EQ(StatusTicks, STATUS_KEEP);
            EXPECT_EQ(WindowImage.Crc(), kNoCrc);
        }
    }
}

TEST_F(ImageLoading, LengthBeyond32BitsIsRejectedNotWrapped) {
    // 4 GiB + 100 bytes would read as 100 if the length were cut to 32 bits first.
    const std::string path = folder_ / "huge.bin";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t{1} << 32) + 100), 0); // sparse: takes no disk space
    close(fd);
    Choose("previous.bin", 700, 9);

    ChooseFile(path);

    EXPECT_TRUE(NoImage());
    EXPECT_EQ(Status(), "文件长度超出范围！");
}

TEST_F(ImageLoading, EmptyFileIsRefusedAndLeavesNoImage) {
    Choose("previous.bin", 700, 9);
    const std::string path = Choose("empty.bin", 0, 0);

    EXPECT_TRUE(NoImage());
    EXPECT_EQ(Status(), "文件为空：" + path);
    EXPECT_EQ(StatusTicks, STATUS_KEEP);
}

TEST_F(ImageLoading, ShorterSecondFileLeavesNothingOfTheFirst) {
    SelectModel(kRowTern);
    Choose("first.bin", 3000, 1);
    ASSERT_TRUE(ImageIs(3000, 1));

    // Any file is raw bytes, whatever its name says.
    const std::string path = Choose("second.txt", 1500, 2);

    EXPECT_EQ(WindowImage.length, 1500u);
    EXPECT_TRUE(ImageIs(1500, 2)) << "bytes from 1500 on must all be the zero fill";
    EXPECT_EQ(Status(), LoadedText(path, 1500));
}

TEST_F(ImageLoading, CancelledDialogChangesNothing) {
    SelectModel(kRowEgret);
    const std::string path = Choose("image.bin", 5000, 3);
    SelectModel(kRowTern);
    const std::string status = Status();
    const uint16_t crc = WindowImage.Crc();
    window().ShowStatus(status.c_str(), 45); // a countdown under way, which must go on

    AnswerFileDialog(std::nullopt);
    Click(IDC_BTN_CHOOSE_FILE);

    EXPECT_EQ(ports_.file_dialogs_shown, 2);
    EXPECT_EQ(WindowImage.length, 5000u);
    EXPECT_TRUE(ImageIs(5000, 3));
    EXPECT_EQ(WindowImage.block_size, 2048);
    EXPECT_EQ(window().m_strFilePath, path);
    EXPECT_EQ(WindowImage.Crc(), crc);
    EXPECT_EQ(Status(), status);
    EXPECT_EQ(StatusTicks, 45);
}

TEST_F(ImageLoading, EachModelRowSelectsItsBlockSize) {
    const uint16_t expected[] = {1024, 1024, 1024, 1024, 2048, 1024, 2048,
                                 1024, 1024, 1024, 2048, 1024, 1024, 1024};
    for (int row = 0; row < 14; ++row) {
        SCOPED_TRACE("model row " + std::to_string(row));
        WindowImage.block_size = expected[row] == 1024 ? 2048 : 1024; // so that no change shows
        SelectModel(row);
        Choose("image.bin", 100, 1);
        EXPECT_EQ(WindowImage.block_size, expected[row]);
    }
}

TEST_F(ImageLoading, TypedModelNameIsNoSelectionAndGives1024) {
    WindowImage.block_size = 2048;
    // The name of a 2048-byte model, typed rather than picked: the list has no selection.
    TypeInto(IDC_COMBO_MODEL, "QZ-Egret");
    ASSERT_EQ(window().m_cbModel.GetCurSel(), CB_ERR);

    Choose("image.bin", 100, 1);

    EXPECT_EQ(WindowImage.block_size, 1024);
}

TEST_F(ImageLoading, BlockSizeStaysUntilTheNextFileChoice) {
    SelectModel(kRowEgret);
    Choose("image.bin", 200000, 1);
    ASSERT_EQ(WindowImage.block_size, 2048);

    SelectModel(kRowTern);
    EXPECT_EQ(WindowImage.block_size, 2048) << "selecting a model alone must not change the block size";

    // The next choice applies the new model, and with it the smaller limit.
    Choose("image.bin", 200000, 1);
    EXPECT_EQ(WindowImage.block_size, 1024);
    EXPECT_TRUE(NoImage());
    EXPECT_EQ(Status(), "文件长度超出范围！");
}

TEST_F(ImageLoading, SourceCrcIsTakenOverTheLoadedImage) {
    const std::string path = folder_ / "check.bin";
    {
        FILE *out = fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fputs("123456789", out); // the check value of CRC-16/CCITT-FALSE is 0x29B1
        fclose(out);
    }
    ChooseFile(path);
    EXPECT_EQ(WindowImage.Crc(), 0x29B1);

    Choose("empty.bin", 0, 0);
    EXPECT_EQ(WindowImage.Crc(), kNoCrc);
}

struct UnreadableCase {
    const char *name;
    std::string path;
};

TEST_F(ImageLoading, UnreadableFileLeavesNoImageAndSaysSo) {
    ASSERT_EQ(mkdir((folder_ / "folder.bin").c_str(), 0755), 0);
    const UnreadableCase cases[] = {
        {"missing file", folder_ / "missing.bin"},
        {"a folder", folder_ / "folder.bin"},
        // Says it is empty but holds text: not what its length promised.
        {"length not what the file holds", "/proc/self/status"},
        // Opens, then fails on the first read.
        {"read error", "/proc/self/mem"},
    };
    for (const UnreadableCase &c : cases) {
        SCOPED_TRACE(c.name);
        Choose("previous.bin", 700, 9);
        ASSERT_EQ(WindowImage.length, 700u);

        ChooseFile(c.path);

        EXPECT_TRUE(NoImage()) << "WindowImage.length " << WindowImage.length;
        EXPECT_EQ(window().m_strFilePath, c.path);
        EXPECT_EQ(Status(), "文件读取失败：" + c.path);
        EXPECT_EQ(StatusTicks, STATUS_KEEP);
        EXPECT_EQ(WindowImage.Crc(), kNoCrc);
    }
}

TEST_F(ImageLoading, FileWithoutReadPermissionLeavesNoImage) {
    RUN_AS_NOBODY_WHEN_ROOT();
    Choose("previous.bin", 700, 9);
    const std::string path = folder_ / "locked.bin";
    ASSERT_TRUE(WriteFile(path, 500, 1));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);

    ChooseFile(path);

    EXPECT_TRUE(NoImage());
    EXPECT_EQ(Status(), "文件读取失败：" + path);
    EXPECT_EQ(StatusTicks, STATUS_KEEP);
    ConfirmUnprivilegedCheck();
}

TEST_F(ImageLoading, NoFileIsChosenWhileBlocksAreGoingOut) {
    Choose("image.bin", 3000, 1);
    Click(IDOK); // COM12
    Click(IDC_BTN_START);
    ASSERT_TRUE(window().m_Port.Session().TransferBusy());

    AnswerFileDialog(folder_ / "other.bin");
    Click(IDC_BTN_CHOOSE_FILE);

    EXPECT_EQ(ports_.file_dialogs_shown, 1) << "no dialog may open during an upgrade";
    EXPECT_EQ(Status(), "正在升级，请等待升级结束后再选择文件！");
    EXPECT_EQ(StatusTicks, 30);
    EXPECT_TRUE(ImageIs(3000, 1));
    EXPECT_EQ(WindowImage.length, 3000u);
}

TEST_F(ImageLoading, NewFileCancelsATransferThatGaveUp) {
    Choose("image.bin", 3000, 1);
    Click(IDOK); // COM12
    Click(IDC_BTN_START);
    // No device answers: the engine's own ticks run through its re-sends until it gives up.
    for (int tick = 0; tick < 5000 && window().m_Port.Session().TransferBusy(); ++tick)
        window().m_Port.Tick();
    ASSERT_FALSE(window().m_Port.Session().TransferBusy());

    const std::string path = Choose("other.bin", 1200, 2);

    EXPECT_EQ(Status(), LoadedText(path, 1200) + "\r\n未完成的升级已取消，请重新开始升级！");
    EXPECT_EQ(StatusTicks, STATUS_KEEP);

    // Once cancelled there is nothing left to cancel: the next choice says only its own.
    const std::string again = Choose("again.bin", 1300, 3);
    EXPECT_EQ(Status(), LoadedText(again, 1300));
    EXPECT_EQ(StatusTicks, 60);
}

} // namespace
} // namespace loading_test

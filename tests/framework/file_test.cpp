// Files opened for reading on every back end: failures name their cause in GetLastError, a
// read returns the file's bytes, fewer at its end, and a closed file reads nothing.
#include "tests/framework/dialog_driver.h"

#include "platform/framework/afx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace dialog_test;

// Gives tests a temporary folder of their own, fills it through Write, and reads the files back
// through CFile. Expected lengths and bytes come from the content written, and error codes from
// GetLastError. The folder is removed with its contents afterwards, whichever way the test ended.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = NewTempFolder("qz-file-test");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override { RemoveFolder(folder_); }

    std::string Write(const std::string &name, const std::string &content) {
        const std::string path = folder_ + name;
        // A fatal ASSERT needs a function returning void, so a failed write is recorded here and
        // the path is returned regardless.
        EXPECT_TRUE(WriteFile(path, content)) << path;
        return path;
    }

    std::string folder_; // ends in the separator
};

struct OpenFailure {
    const char *name;
    std::string path;
    DWORD error;
};

TEST_F(FileTest, OpenFailuresSetTheirCause) {
    Write("plain", "x");
    // Taken from the folder's own ending, so the paths below use the system's separator; SetUp has
    // made sure the folder is not empty.
    const std::string separator = folder_.substr(folder_.size() - 1);
    // The cause depends on which part of the path fails: a missing last name is "file not found",
    // while a missing folder, or a file standing where a folder should be, is "path not found".
    const OpenFailure cases[] = {
        {"a missing file", folder_ + "missing.bin", ERROR_FILE_NOT_FOUND},
        {"a folder", folder_, ERROR_ACCESS_DENIED},
        {"a file inside a missing folder", folder_ + "no" + separator + "such.bin",
         ERROR_PATH_NOT_FOUND},
        {"a file taken as a folder", folder_ + "plain" + separator + "x.bin", ERROR_PATH_NOT_FOUND},
        {"an empty path", "", ERROR_PATH_NOT_FOUND},
    };
    for (const OpenFailure &c : cases) {
        SCOPED_TRACE(c.name);
        CFile file;
        // Clears the code the previous case left, which could otherwise pass for this one's.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(file.Open(c.path.c_str(), CFile::modeRead | CFile::shareCompat));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(file.IsOpen());
    }
}

// Whole, then nothing more: a file with a Chinese name, and an empty one.
TEST_F(FileTest, AFileIsReadWholeThenGivesNothing) {
    std::string bytes(1500, '\0');
    // Steps of 7 run through all 256 byte values, zero and line breaks included, so a read that
    // stops at a null or translates line ends would show.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const struct {
        const char *name;
        std::string content;
    } files[] = {{"固件.bin", bytes}, {"empty.bin", ""}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = Write(f.name, f.content);
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
        bool ok = false;
        EXPECT_EQ(file.GetLength(&ok), f.content.size());
        EXPECT_TRUE(ok);
        // Larger than either file and filled with a marker: after 1500 bytes are read,
        // buffer[1500] must still hold 0x55.
        std::string buffer(2000, '\x55');
        EXPECT_EQ(file.Read(&buffer[0], 2000), f.content.size());
        EXPECT_EQ(buffer.substr(0, f.content.size()), f.content);
        EXPECT_EQ(buffer[f.content.size()], '\x55') << "a byte past the file's end was written";
        EXPECT_EQ(file.Read(&buffer[0], 10), 0u);
        file.Close();
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST_F(FileTest, AClosedFileReadsNothing) {
    CFile file;
    // Starts true so that the false below has to come from GetLength.
    bool ok = true;
    EXPECT_EQ(file.GetLength(&ok), 0u);
    EXPECT_FALSE(ok);
    char byte;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileTest, OpeningAgainReplacesTheFirstFile) {
    const std::string first = Write("first", "11111");
    const std::string second = Write("second", "22");
    CFile file;
    ASSERT_TRUE(file.Open(first.c_str(), CFile::modeRead));
    // Opened with no Close in between; the read must then give the 2 bytes of the second file, not
    // the 5 of the first.
    ASSERT_TRUE(file.Open(second.c_str(), CFile::modeRead));
    // Zero-filled, so the two bytes read are followed by the null that the string comparison
    // needs.
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "22");
}

} // namespace

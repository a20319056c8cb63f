// Files opened for reading: a folder is refused as a file, failures name their cause in
// GetLastError, and a read returns the file's bytes, fewer at its end.
#include "platform/framework/afx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qz-file-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Write(const std::string &name, const std::string &content) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string folder_;
};

struct OpenFailure {
    const char *name;
    std::string path;
    DWORD error;
};

TEST_F(FileTest, OpenFailuresSetTheirCause) {
    Write("plain", "x");
    const OpenFailure cases[] = {
        {"a missing file", folder_ + "/missing.bin", ERROR_FILE_NOT_FOUND},
        {"a folder", folder_, ERROR_ACCESS_DENIED},
        {"a file inside a missing folder", folder_ + "/no/such.bin", ERROR_PATH_NOT_FOUND},
        {"a file taken as a folder", folder_ + "/plain/x.bin", ERROR_PATH_NOT_FOUND},
        {"an empty path", "", ERROR_PATH_NOT_FOUND},
    };
    for (const OpenFailure &c : cases) {
        SCOPED_TRACE(c.name);
        CFile file;
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(file.Open(c.path.c_str(), CFile::modeRead | CFile::shareCompat));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST_F(FileTest, AFileIsReadWhole) {
    std::string content(1500, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    const std::string path = Write("image.bin", content);
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    bool ok = false;
    EXPECT_EQ(file.GetLength(&ok), 1500u);
    EXPECT_TRUE(ok);
    std::string buffer(2000, '\x55');
    EXPECT_EQ(file.Read(buffer.data(), 2000), 1500u);
    EXPECT_EQ(buffer.substr(0, 1500), content);
    EXPECT_EQ(buffer[1500], '\x55');
    EXPECT_EQ(file.Read(buffer.data(), 10), 0u);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileTest, AnEmptyFileHasLengthZero) {
    const std::string path = Write("empty.bin", "");
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    EXPECT_EQ(file.GetLength(), 0u);
}

TEST_F(FileTest, AClosedFileReadsNothing) {
    CFile file;
    bool ok = true;
    EXPECT_EQ(file.GetLength(&ok), 0u);
    EXPECT_FALSE(ok);
    char byte;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileTest, OpeningAgainReplacesTheFirstFile) {
    const std::string first = Write("first", "11111");
    const std::string second = Write("second", "22");
    CFile file;
    ASSERT_TRUE(file.Open(first.c_str(), CFile::modeRead));
    ASSERT_TRUE(file.Open(second.c_str(), CFile::modeRead));
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "22");
}

} // namespace

// Files opened for reading: a folder, a FIFO or a terminal is refused as a file, at once and
// without waiting for a writer, failures name their cause in GetLastError, and a read returns
// the file's bytes, fewer at its end.
#include "platform/framework/afx.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = qz_test::NewTempFolder("qz-file-test");
        ASSERT_FALSE(folder_.empty());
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

// A pseudo-terminal pair; the slave's path is what is opened as a file.
class Terminal {
public:
    Terminal() {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0)
            path_ = name;
    }
    ~Terminal() {
        for (int fd : {master_, slave_})
            if (fd >= 0)
                ::close(fd);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    const std::string &path() const { return path_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

struct OpenOutcome {
    bool finished = false; // within the limit
    BOOL opened = FALSE;
    DWORD error = ERROR_SUCCESS;
};

// Opens `path` on a thread of its own and waits a while for the answer. An open still
// waiting then is released by `release` (a writer for a FIFO), so the test ends either way.
OpenOutcome OpenWithin(const std::string &path, const std::function<void()> &release) {
    auto opening = std::async(std::launch::async, [path] {
        CFile file;
        OpenOutcome outcome;
        outcome.opened = file.Open(path.c_str(), CFile::modeRead | CFile::shareCompat);
        outcome.error = GetLastError();
        return outcome;
    });
    const bool finished = opening.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!finished)
        release();
    OpenOutcome outcome = opening.get();
    outcome.finished = finished;
    return outcome;
}

TEST_F(FileTest, OnlyARegularFileOpensAndNothingElseMakesItWait) {
    const std::string fifo = folder_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = -1;
    const auto release_fifo = [&] { writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); };
    Terminal terminal;
    ASSERT_FALSE(terminal.path().empty());
    const std::string plain = Write("image.bin", "firmware");
    const std::string link = folder_ + "/link.bin";
    fs::create_symlink(plain, link);

    const struct {
        const char *name;
        std::string path;
        std::function<void()> release;
        bool opens;
    } cases[] = {
        {"a FIFO with no writer", fifo, release_fifo, false},
        {"a terminal", terminal.path(), [] {}, false},
        {"the null device", "/dev/null", [] {}, false},
        {"a regular file", plain, [] {}, true},
        {"a link to a regular file", link, [] {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const OpenOutcome outcome = OpenWithin(c.path, c.release);
        EXPECT_TRUE(outcome.finished) << "the open waited";
        EXPECT_EQ(outcome.opened, c.opens ? TRUE : FALSE);
        EXPECT_EQ(outcome.error, c.opens ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
    }
    if (writer >= 0)
        ::close(writer);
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

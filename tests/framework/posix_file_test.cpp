// Files opened for reading on Linux: a folder, a FIFO or a terminal is refused as a file, at
// once and without waiting for a writer, and a link to a file opens it.
#include "platform/framework/afx.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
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

class PosixFileTest : public ::testing::Test {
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

TEST_F(PosixFileTest, OnlyARegularFileOpensAndNothingElseMakesItWait) {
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

} // namespace

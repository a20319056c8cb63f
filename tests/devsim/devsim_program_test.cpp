// The program qz-devsim as a user runs it: it links itself as COMn, answers on the line, and
// on Ctrl-C removes the link and writes the image it holds.
#include "protocol/crc16.h"
#include "protocol/frames.h"
#include "tests/devsim/host_port.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Runs the built simulator as a child process and checks it from outside, through its symlink, its
// replies, its files and its exit status. Spawn starts the child with its output sent to a file,
// StartLinked also waits for the COM link, and WaitExit collects the status. The link has to exist
// before a HostPort opens it, and the child has to end before its link and saved image are
// checked. environ hands the test's own environment on to the child.
extern char **environ;

namespace {

using namespace std::chrono_literals;
using protocol_test::Bytes;

// Returns the child's pid, or -1 when it could not be started. argv only borrows the characters of
// `program` and `arguments`, which stay alive until posix_spawn returns.
pid_t Spawn(const std::vector<std::string> &arguments, const std::string &output) {
    std::vector<char *> argv;
    const std::string program = QZ_DEVSIM_PROGRAM;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they were added: descriptor 1 is opened first, then 2 becomes
    // a copy of it, so error messages land in the same file. O_TRUNC keeps an earlier run's text
    // out when a test reuses the file.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn returns an error number and may leave pid unspecified on failure, so pid is set
    // back to -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or -1 when it did not end within the limit.
int WaitExit(pid_t pid, std::chrono::milliseconds limit = 10s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // A death by signal becomes 128 plus the signal number, so a program that let SIGINT (2)
        // kill it would give 130 and fail a check for 0.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= give_up) {
            // The blocking waitpid after the kill collects the child, so no zombie is left behind.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// A file that cannot be opened reads as an empty string, so the caller's check on the contents
// fails.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qz_test::NewTempFolder("devsim-program");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
};

TEST_F(Program, AnswersOnItsComLinkAndCleansUpOnCtrlC) {
    const std::string link = dir_ + "/ports/com5";
    const pid_t pid = Spawn({"--port-dir", dir_ + "/ports", "--com", "5", "--no-announce",
                             "--save-image", dir_ + "/image.bin", "--log", dir_ + "/log.txt"},
                            dir_ + "/out.txt");
    ASSERT_GT(pid, 0);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // The child makes the link at its own pace. After 10 s the loop gives up, and the assertion
    // below prints what the child wrote.
    while (!std::filesystem::is_symlink(link) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(std::filesystem::is_symlink(link)) << ReadFile(dir_ + "/out.txt");
    {
        devsim_test::HostPort host(link);
        ASSERT_TRUE(host.ok());
        uint8_t data[1024];
        // The pattern repeats every 256 bytes, so byte 1023 (3 * 256 + 255) is 0xFF, the value
        // looked for at the end of the saved image.
        for (size_t i = 0; i < sizeof data; ++i)
            data[i] = static_cast<uint8_t>(i);
        uint8_t frame[TX_BUFFER_SIZE];
        const size_t length =
            BuildDataBlockFrame(frame, sizeof frame, CMD_DATA_BLOCK, 0x20, data, sizeof data);
        host.Write(Bytes(frame, frame + length));
        EXPECT_EQ(host.Replies(1), std::vector<std::string>{"A5 5A 05 FA 01 00 AA"});
    }
    kill(pid, SIGINT);
    // The exit has to come before the checks below, since the link is removed and the image
    // written on the way out.
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link outlived the program";
    const std::string image = ReadFile(dir_ + "/image.bin");
    ASSERT_EQ(image.size(), 1024u);
    EXPECT_EQ(static_cast<uint8_t>(image[1023]), 0xFF);
    const std::string output = ReadFile(dir_ + "/out.txt");
    EXPECT_NE(output.find("linked as COM5"), std::string::npos) << output;
    EXPECT_NE(ReadFile(dir_ + "/log.txt").find(" rx A5 5A 07 04 01 20 "), std::string::npos);
}

// Starts the program with `arguments` as COM5 in the test's folder; its pid, or -1 when the
// link did not appear.
pid_t StartLinked(const std::string &dir, std::vector<std::string> arguments) {
    const std::vector<std::string> place = {"--port-dir", dir + "/ports",  "--com",
                                            "5",          "--no-announce", "--quiet"};
    arguments.insert(arguments.begin(), place.begin(), place.end());
    const pid_t pid = Spawn(arguments, dir + "/out.txt");
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // A failed spawn skips the loop and returns its -1. On a timeout the child is killed and
    // collected here, because a caller that gets -1 has no pid left to stop it with.
    while (pid > 0 && !std::filesystem::is_symlink(dir + "/ports/com5")) {
        if (std::chrono::steady_clock::now() >= give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    return pid;
}

TEST_F(Program, CrcSpanChoosesWhatTheImageCheckHashes) {
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        size_t hashed; // of one 1024-byte block holding a 1000-byte image
    } cases[] = {
        {"the default", {}, 1000},
        {"--crc-span length", {"--crc-span", "length"}, 1000},
        {"--crc-span blocks", {"--crc-span", "blocks"}, 1024},
    };
    // The block holds 1000 patterned bytes and 24 zeros. The verify command names 1000 in each
    // case, so a CRC over 1000 or 1024 bytes tells which span the option chose.
    uint8_t block[1024] = {};
    for (size_t i = 0; i < 1000; ++i)
        block[i] = static_cast<uint8_t>(i * 3 + 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = StartLinked(dir_, c.arguments);
        ASSERT_GT(pid, 0) << ReadFile(dir_ + "/out.txt");
        {
            devsim_test::HostPort host(dir_ + "/ports/com5");
            ASSERT_TRUE(host.ok());
            uint8_t frame[TX_BUFFER_SIZE];
            size_t length =
                BuildDataBlockFrame(frame, sizeof frame, CMD_DATA_BLOCK, 0x20, block, sizeof block);
            ASSERT_TRUE(host.Write(Bytes(frame, frame + length)));
            ASSERT_EQ(host.Replies(1).size(), 1u);
            length = BuildVerifyFrame(frame, sizeof frame, 1000);
            ASSERT_TRUE(host.Write(Bytes(frame, frame + length)));
            const uint16_t crc = Crc16(block, c.hashed);
            const uint8_t payload[2] = {uint8_t(crc & 0xFF), uint8_t(crc >> 8)};
            length = BuildSumFrame(frame, sizeof frame, RPL_VERIFY, payload, sizeof payload);
            EXPECT_EQ(host.Replies(1),
                      std::vector<std::string>{protocol_test::ToHex(frame, length)});
        }
        // The next case uses the same link path, so this child and its link must be gone first;
        // otherwise StartLinked would take the old link for the new program's.
        kill(pid, SIGINT);
        EXPECT_EQ(WaitExit(pid), 0);
    }
}

TEST_F(Program, Options) {
    // Each of these command lines ends the program by itself, so there is no link to wait for.
    // Help exits with 0 and a refused option with 2; the text may come on either output stream, as
    // Spawn joins them.
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char *says;
    } cases[] = {
        {{"--help"}, 0, "--drop-ack N"},
        {{"--help"}, 0, "--crc-span SPAN"},
        {{"--crc-span", "words"}, 2, "--crc-span does not take \"words\""},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--model", "256"}, 2, "--model does not take \"256\""},
        {{"--drop-ack-rate", "1.5"}, 2, "--drop-ack-rate does not take"},
        {{"--com"}, 2, "--com needs a value"},
        {{"--com", "0"}, 2, "--com does not take \"0\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const pid_t pid = Spawn(c.arguments, dir_ + "/out.txt");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitExit(pid), c.status);
        EXPECT_NE(ReadFile(dir_ + "/out.txt").find(c.says), std::string::npos)
            << ReadFile(dir_ + "/out.txt");
    }
}

} // namespace

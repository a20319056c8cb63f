// The tool's process after open, upgrade and close cycles, and a window closed with the port
// open in the middle of an upgrade: it ends promptly, with exit status 0, no thread left
// behind, and (in the sanitizer build, where LeakSanitizer checks every exit) no leak.
#include "tests/reliability/bench.h"
#include "tests/support/port_dir.h"

#include "tools/devsim/simulated_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace reliability_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kCom = 43;
constexpr int kCycles = 2;
// Generous: closing the port waits 100 ms at most for its thread.
constexpr auto kPromptExit = 5s;
constexpr auto kWholeRunLimit = 120s;

struct Child {
    pid_t pid = -1;
    int output = -1; // its stdout and stderr together
};

Child Spawn(const std::vector<std::string> &args) {
    Child child;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    child.output = pipe_fds[0];
    return child;
}

// Reads what the child printed until `done` holds for it, the output ends, or the limit.
bool ReadUntil(int fd, std::string *output, Clock::time_point deadline,
               const std::function<bool(const std::string &)> &done) {
    while (!done(*output)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[512];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return done(*output);
        output->append(chunk, static_cast<size_t>(n));
    }
    return true;
}

bool ExitedWithin(pid_t pid, std::chrono::milliseconds limit, int *status) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        usleep(5000);
    }
    return false;
}

TEST(CleanExit, WindowClosedMidUpgradeWithThePortOpenEndsTheProcessPromptly) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qz_test::PortDir ports;
    ASSERT_TRUE(ports.ok());
    devsim::DeviceOptions options;
    options.baud = 115200; // about 90 ms a block: the last upgrade is still running when closed
    devsim::SimulatedDevice device(options);
    ASSERT_TRUE(device.LinkAsCom(kCom, ports.ports()));
    ASSERT_TRUE(device.Start());
    const std::string image_path = ports.config_home() + "/firmware.bin";
    const Bytes image = MakeImage(30 * 1024 + 17, 3);
    ASSERT_TRUE(WriteFile(image_path, image));

    Child child = Spawn({RELIABILITY_EXIT_DRIVER, "--com", std::to_string(kCom), "--image",
                         image_path, "--cycles", std::to_string(kCycles)});
    ASSERT_GT(child.pid, 0);
    std::string output;
    const bool closing =
        ReadUntil(child.output, &output, Clock::now() + kWholeRunLimit, [](const std::string &o) {
            return o.find("closing\n") != std::string::npos ||
                   o.find("FAILED") != std::string::npos;
        });
    const auto closed_at = Clock::now();
    int status = 0;
    const bool exited = ExitedWithin(child.pid, kPromptExit, &status);
    const auto took = Clock::now() - closed_at;
    if (!exited) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
    }
    ReadUntil(child.output, &output, Clock::now() + 1s, [](const std::string &) { return false; });
    close(child.output);

    ASSERT_TRUE(closing) << "the script never reached the close box:\n" << output;
    EXPECT_TRUE(exited) << "still running " << kPromptExit.count()
                        << " s after its window was closed:\n"
                        << output;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_LT(took, kPromptExit);

    int open = 0, closed = 0, end = 0;
    const size_t at = output.find("threads: ");
    ASSERT_NE(at, std::string::npos) << output;
    ASSERT_EQ(
        std::sscanf(output.c_str() + at, "threads: open=%d closed=%d end=%d", &open, &closed, &end),
        3)
        << output;
    EXPECT_GT(open, closed) << "the port's threads were not seen while it was open";
    EXPECT_LE(end, closed) << "threads were left behind after the window closed";

    // The completed upgrades really happened: the device took the image each time, and the
    // interrupted one was not told to.
    EXPECT_EQ(device.GetCounters().upgrade_version, static_cast<uint64_t>(kCycles));
}

} // namespace
} // namespace reliability_test

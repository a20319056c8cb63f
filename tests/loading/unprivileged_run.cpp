/*
 * Starts the running test program a second time under an unprivileged user, narrowed to the
 * current test, and judges the outcome from outside. The second process reports through two
 * channels: its exit status and a marker file whose path it finds in its environment. A pass needs
 * both, exit status 0 and the marker's agreed text.
 */
#include "tests/loading/unprivileged_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace loading_test {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr int kCannotStart = 126;
const char kMarkerVariable[] = "QZ_LOADING_UNPRIVILEGED_MARKER";

// A file that cannot be opened reads as an empty string, which the caller counts as no check made.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

bool RunningAsRoot() {
    return geteuid() == 0;
}

UnprivilegedRun RunCurrentTestUnprivileged() {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

    // A marker the child can write although the folder is root's.
    char folder[] = "/tmp/qz-unprivileged-XXXXXX";
    if (!mkdtemp(folder) || chmod(folder, 0755) != 0)
        return {false, false, "no folder for the marker"};
    const std::string marker = std::string(folder) + "/ran";
    { std::ofstream(marker).flush(); }
    chmod(marker.c_str(), 0666);

    // Everything the child needs is prepared before fork: after it only exec-safe calls.
    std::string exe(4096, '\0');
    // readlink writes no terminator, so the string is cut to the returned length below.
    const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (length <= 0)
        return {false, false, "own program not found"};
    exe.resize(static_cast<size_t>(length));
    std::vector<std::string> env_strings;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("HOME=", 0) != 0)
            env_strings.push_back(entry);
    }
    env_strings.push_back("HOME=/tmp");
    env_strings.push_back(std::string(kMarkerVariable) + "=" + marker);
    std::vector<char *> envp;
    // These pointers lead into env_strings, which must not change from here until execve.
    for (std::string &entry : env_strings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string filter_arg = filter;
    char *argv[] = {exe.data(), filter_arg.data(), nullptr};

    const pid_t child = fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0)
            _exit(kCannotStart);
        execve(argv[0], argv, envp.data());
        // Reached only when execve fails; _exit skips the exit handlers and stdio buffers
        // inherited from the parent.
        _exit(kCannotStart);
    }
    if (child < 0)
        return {false, false, "fork failed"};
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    const std::string ran = ReadAll(marker);
    unlink(marker.c_str());
    rmdir(folder);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotStart)
        return {false, false, "could not run " + exe + " as nobody"};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {true, false, "the run as nobody failed; run " + filter + " as a plain user"};
    // Exit status 0 alone proves little, since a filter that matches nothing and a skipped test
    // both end with it.
    if (ran != "checked")
        return {true, false, "the run as nobody made no check"};
    return {true, true, ""};
}

void ConfirmUnprivilegedCheck() {
    if (const char *marker = std::getenv(kMarkerVariable))
        std::ofstream(marker) << "checked";
}

} // namespace loading_test

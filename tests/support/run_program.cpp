/*
 * Starts a program directly from a word list and reduces its end to one number; only a normal exit
 * yields a status of 0 or more.
 */
#include "tests/support/run_program.h"

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace qz_test {

int RunProgram(const std::vector<std::string> &words) {
    std::vector<char *> argv;
    for (const std::string &word : words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The empty check comes first because argv[0] would then be the null terminator.
    if (words.empty() || posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string CommandText(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

} // namespace qz_test

/*
 * Runs a program as a child process and gathers what it prints, over two pipes or over one
 * pseudo-terminal. The public constructor and OnTerminal prepare the reading ends and hand the
 * writing ends to Spawn, which forks; Finish then drains the output, reaps the child and fills in
 * a FlashRun. pid_ ties them together: it is above zero just while there is a child still to be
 * reaped, so a second Finish returns an empty result and the destructor kills only a child nobody
 * finished.
 */
#include "tests/flash/flash_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace flash_test {

const char *FlashProgram() {
    return QZ_FLASH_PROGRAM;
}

FlashProcess::FlashProcess(const std::string &program, const std::vector<std::string> &arguments,
                           const std::vector<std::string> &environment) {
    int out[2], err[2];
    // Close-on-exec keeps the pipe's own descriptors out of the program; the copies dup2 makes in
    // Spawn lack the flag and stay open as its stdout and stderr.
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    if (pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    out_fd_ = out[0];
    err_fd_ = err[0];
    // The writing ends are closed here after the fork, since a pipe reports its end only when no
    // writer is left; with them open Finish would read on until its limit.
    Spawn(program, arguments, environment, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
}

FlashProcess FlashProcess::OnTerminal(const std::vector<std::string> &arguments) {
    FlashProcess process;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0)
            ::close(master);
        return process;
    }
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // 30 rows and 100 columns, set before the fork so that the program finds the width at its
    // first query.
    const winsize size{30, 100, 0, 0};
    ioctl(slave, TIOCSWINSZ, &size);
    process.out_fd_ = master;
    // Both streams share the one terminal, so err_fd_ stays -1 and the run's err stays empty.
    process.Spawn(FlashProgram(), arguments, {}, slave, slave);
    ::close(slave);
    return process;
}

FlashProcess::FlashProcess(FlashProcess &&other) noexcept
    : pid_(other.pid_), out_fd_(other.out_fd_), err_fd_(other.err_fd_) {
    // The emptied object's destructor must neither kill the child nor close descriptors that now
    // belong to the new one.
    other.pid_ = -1;
    other.out_fd_ = other.err_fd_ = -1;
}

void FlashProcess::Spawn(const std::string &program, const std::vector<std::string> &arguments,
                         const std::vector<std::string> &environment, int out_write,
                         int err_write) {
    // argv points into these strings, so they must outlive the exec and not change once the
    // pointers are taken.
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // putenv keeps the pointer it is given and wants it writable, hence the copy; it runs in the
    // child, so the test's own environment stays as it was.
    std::vector<std::string> settings = environment;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out_write, STDOUT_FILENO);
        dup2(err_write, STDERR_FILENO);
        for (std::string &setting : settings)
            putenv(setting.data());
        execv(program.c_str(), argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and buffered output
        // inherited from the test process.
        _exit(127);
    }
}

FlashProcess::~FlashProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0)
        ::close(out_fd_);
    if (err_fd_ >= 0)
        ::close(err_fd_);
}

void FlashProcess::Signal(int signal) {
    if (pid_ > 0)
        kill(pid_, signal);
}

FlashRun FlashProcess::Finish(std::chrono::milliseconds limit) {
    FlashRun run;
    if (pid_ <= 0)
        return run;
    const auto give_up = std::chrono::steady_clock::now() + limit;
    bool out_open = out_fd_ >= 0, err_open = err_fd_ >= 0;
    // Both streams are read in one loop: a program blocked on a full stderr pipe would never end
    // its stdout.
    while ((out_open || err_open) && std::chrono::steady_clock::now() < give_up) {
        // poll ignores a negative descriptor and leaves its revents 0, so a finished stream drops
        // out.
        pollfd fds[2] = {{out_open ? out_fd_ : -1, POLLIN, 0},
                         {err_open ? err_fd_ : -1, POLLIN, 0}};
        // The 100 ms slices let the loop look at the limit even while the program is silent.
        if (poll(fds, 2, 100) < 0 && errno != EINTR)
            break;
        char chunk[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            // A pipe ends with 0; a terminal's master fails with EIO once the other side is
            // closed. Either one marks the stream as finished.
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0)
                (i == 0 ? run.out : run.err).append(chunk, static_cast<size_t>(n));
            else
                (i == 0 ? out_open : err_open) = false;
        }
    }
    if (out_open || err_open)
        kill(pid_, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    // A program killed at the limit or ended by a signal keeps the exit code -1.
    if (!out_open && !err_open && WIFEXITED(status))
        run.exit_code = WEXITSTATUS(status);
    const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.peak_kb = usage.ru_maxrss; // kilobytes on Linux
    return run;
}

FlashRun RunFlash(const std::vector<std::string> &arguments,
                  const std::vector<std::string> &environment) {
    FlashProcess process(FlashProgram(), arguments, environment);
    return process.Finish();
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\n\nb" gives "a", "" and "b"; a newline at the very end adds no empty line.
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

} // namespace flash_test

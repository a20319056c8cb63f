// The program qz-flash run as a user runs it: its own process, its arguments, its stdout and
// stderr collected apart, its exit status, the processor time and the memory it used.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace flash_test {

struct FlashRun {
    int exit_code = -1; // -1 when it did not exit by itself within the limit
    std::string out, err;
    double cpu_ms = 0; // user + system time of the process
    long peak_kb = 0;  // its largest resident set
};

class FlashProcess {
public:
    // Starts `program` with `arguments` (no shell); extra "NAME=value" settings are added to
    // the environment the test runs with.
    FlashProcess(const std::string &program, const std::vector<std::string> &arguments,
                 const std::vector<std::string> &environment = {});
    // The same, with stdout and stderr on a terminal (a pseudo-terminal of 100 columns),
    // whose output is collected as `out`.
    static FlashProcess OnTerminal(const std::vector<std::string> &arguments);
    FlashProcess(FlashProcess &&other) noexcept;
    ~FlashProcess();
    FlashProcess(const FlashProcess &) = delete;
    FlashProcess &operator=(const FlashProcess &) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void Signal(int signal);
    // Collects the output until the process ends; kills it past the limit.
    FlashRun Finish(std::chrono::milliseconds limit = std::chrono::seconds(90));

private:
    FlashProcess() = default;
    void Spawn(const std::string &program, const std::vector<std::string> &arguments,
               const std::vector<std::string> &environment, int out_write, int err_write);

    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
};

// Runs it to its end.
FlashRun RunFlash(const std::vector<std::string> &arguments,
                  const std::vector<std::string> &environment = {});

// The program under test (the build's qz-flash).
const char *FlashProgram();

// The lines of a text, without their newlines.
std::vector<std::string> Lines(const std::string &text);

} // namespace flash_test

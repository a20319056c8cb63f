#include "platform/console/terminal.h"

#include <csignal>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <unistd.h>

void PrepareStandardStreams() {
    // A reader that went away (`| head`, a dead log pipe) must not end an upgrade half-way.
    std::signal(SIGPIPE, SIG_IGN);
}

bool IsTerminal(std::FILE *stream) {
    return isatty(fileno(stream)) == 1;
}

size_t TerminalColumns(std::FILE *stream) {
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
}

void WriteText(std::FILE *stream, const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    // What a failing output did not take is dropped, not kept for the next write.
    if (std::fflush(stream) != 0 || std::ferror(stream)) {
        __fpurge(stream);
        std::clearerr(stream);
    }
}

std::vector<std::string> Utf8Arguments(int argc, char **argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void KeepOwnConsoleUntilAKey() {} // a terminal's window stays when its program ends

std::FILE *OpenForReading(const std::string &path) {
    return std::fopen(path.c_str(), "rb");
}

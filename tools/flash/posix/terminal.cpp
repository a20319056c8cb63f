/*
 * Standard streams, arguments and files for POSIX, where text and paths pass through as plain
 * bytes without conversion.
 */
#include "tools/flash/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

void PrepareStandardStreams() {}

bool IsTerminal(std::FILE *stream) {
    return isatty(fileno(stream)) == 1;
}

size_t TerminalColumns(std::FILE *stream) {
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    // The ioctl fails when the stream is a file or a pipe: 0 means that no width is known.
    return 0;
}

void WriteText(std::FILE *stream, const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    // Flushed at once, so that text without a line end, such as a progress line, shows now.
    std::fflush(stream);
}

std::vector<std::string> Utf8Arguments(int argc, char **argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::FILE *OpenForReading(const std::string &path) {
    return std::fopen(path.c_str(), "rb");
}

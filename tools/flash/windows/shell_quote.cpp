#include "tools/flash/retry_command.h"

#include <algorithm>
#include <cctype>
#include <cstring>

std::string ShellQuote(const std::string &argument) {
    // A backslash is an ordinary character in a Windows path and needs no quoting.
    const bool plain =
        !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./:=@,+\\", c);
        });
    if (plain)
        return argument;
    // cmd.exe passes a double-quoted word whole; the program's own reading of its command line
    // then takes backslashes literally except before a quote, where they pair up.
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

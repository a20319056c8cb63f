/*
 * Puts an argument in single quotes for a POSIX shell unless it is made of plain characters only.
 */
#include "tools/flash/cli/retry_command.h"

#include <algorithm>
#include <cctype>
#include <cstring>

std::string ShellQuote(const std::string &argument) {
    const bool plain =
        !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./:=@,+%", c);
        });
    if (plain)
        return argument;
    std::string quoted = "'";
    // A single quote closes the quoting, comes escaped, and opens it again: it's becomes
    // 'it'\''s'.
    for (const char c : argument)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

#include "tools/flash/cli/retry_command.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// For cmd.exe, which reads the line before the program does: cmd expands %NAME% even inside
// double quotes, and takes & | < > ^ as its own outside them. The word is double-quoted for
// the program's own reading of its command line (backslashes literal except before a quote,
// where they pair up); cmd then sees the same quotes. Where cmd would expand or the quote
// would end, the quote is closed for one character and opened again. (!NAME! is expanded
// only where delayed expansion was turned on, never at cmd's prompt.)
std::string ShellQuote(const std::string &argument) {
    // A backslash is an ordinary character in a Windows path and needs no quoting.
    const bool plain =
        !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./:=@,+\\", c);
        });
    if (plain)
        return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"' || c == '%') {
            // Backslashes before the closing quote are doubled to stay literal. A % between
            // quotes of its own names no variable ("%"NAME"%" is never set); a quote is one
            // for the program as \" ("\^"" to cmd, which leaves its own quoting alone).
            quoted.append(backslashes * 2, '\\');
            quoted += c == '"' ? "\"\\^\"\"" : "\"%\"";
        } else {
            quoted.append(backslashes, '\\');
            quoted += c;
        }
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

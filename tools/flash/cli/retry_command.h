// The command that retries just the failed ports of a run: the same options and file, only
// those ports, quoted for the system's shell (a POSIX shell; cmd.exe on Windows).
#pragma once

#include "tools/flash/cli/command_line.h"

#include <string>
#include <vector>

std::string RetryCommand(const FlashRequest &request, const std::vector<std::string> &ports);
// One argument quoted for the system's shell (posix/ and windows/shell_quote.cpp); plain
// words stay as they are.
std::string ShellQuote(const std::string &argument);

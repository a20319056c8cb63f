// The command that retries just the failed ports of a run: the same options and file, only
// those ports, quoted for a POSIX shell.
#pragma once

#include "tools/flash/command_line.h"

#include <string>
#include <vector>

std::string RetryCommand(const FlashRequest &request, const std::vector<std::string> &ports);
// One argument quoted for a POSIX shell; plain words stay as they are.
std::string ShellQuote(const std::string &argument);

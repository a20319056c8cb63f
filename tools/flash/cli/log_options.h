// The `log` command's options, read into a LogRequest and checked.
#pragma once

#include "records/reports/log_report.h"

#include <string>

namespace CLI {
class App;
}

// The `log` command and its options.
CLI::App *AddLogCommand(CLI::App &app, LogRequest *request);
// Checks the values CLI11 takes as text; "" or the one-line reason.
std::string CheckLogRequest(LogRequest *request);

// qz-flash log: the journal's records as a table with the yield, as JSON Lines or as CSV,
// filtered by time, slot and result. The filter and the outputs work on records from any
// source.
#pragma once

#include "tools/flash/attempt_record.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

// Which records to show; "" lets every record through.
struct LogFilter {
    std::string since;  // in the journal's time form: records started at or after it
    std::string slot;   // the port as named, in any case
    std::string result; // a result key
};

enum class LogFormat { Table, Json, Csv };

struct LogRequest {
    std::string path;       // "" for the default journal
    std::string since_text; // as given
    LogFilter filter;
    bool json = false, csv = false;
    LogFormat Format() const { return json ? LogFormat::Json : csv ? LogFormat::Csv : LogFormat::Table; }
};

// The `log` command and its options.
CLI::App *AddLogCommand(CLI::App &app, LogRequest *request);
// Checks the values CLI11 takes as text; "" or the one-line reason.
std::string CheckLogRequest(LogRequest *request);

// The records that pass, in their order.
std::vector<AttemptRecord> FilterRecords(const std::vector<AttemptRecord> &records,
                                         const LogFilter &filter);

// The whole command: reads the journal, filters, prints. Returns the exit status.
int RunLog(const LogRequest &request);

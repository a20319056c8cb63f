// qz-flash log: the journal's records as a table with the yield, as JSON Lines or as CSV,
// filtered by time, slot and result. The filter and the outputs work on records from any
// source.
#pragma once

#include "records/attempt_record.h"

#include <string>
#include <vector>

// Which records to show; "" lets every record through.
struct LogFilter {
    std::string since;  // in the journal's time form: records started at or after it
    std::string slot;   // the port as named, in any case
    std::string result; // a result key
    // Last, with their own initializers, so that {since, slot, result} still reads the same.
    std::string until = "";   // in the journal's time form: records started before it
    std::string station = "";
};

enum class LogFormat { Table, Json, Csv };

struct LogRequest {
    std::string path;       // "" for the default journal
    std::string since_text; // as given
    std::string until_text; // as given
    std::string factory_db; // --factory-db: read the factory database instead of a journal
    bool summary = false;   // the yield per station, slot and image, and the failures counted
    LogFilter filter;
    bool json = false, csv = false;
    LogFormat Format() const { return json ? LogFormat::Json : csv ? LogFormat::Csv : LogFormat::Table; }
};

// The records that pass, in their order.
std::vector<AttemptRecord> FilterRecords(const std::vector<AttemptRecord> &records,
                                         const LogFilter &filter);

// The whole command: reads the journal, filters, prints. Returns the exit status.
int RunLog(const LogRequest &request);
// Filters and prints records read from any source. Returns the exit status.
int ShowLog(const LogRequest &request, const std::vector<AttemptRecord> &records);

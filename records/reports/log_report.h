// qz-flash log: the journal's records as a table with the yield, as JSON Lines, as CSV or as a
// summary, filtered by time, station, slot and result. The records stream through the filter
// into the output one at a time, so that a journal of years is read in memory that does not
// grow with it; the filter and the outputs work on records from any source.
#pragma once

#include "records/attempt_record.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// An attempt that neither upgraded its device nor found its image there.
bool IsFailure(const AttemptRecord &record);
// The result filter that takes every failure, whatever its result key.
constexpr char kFailedFilter[] = "failed";

// Which records to show; "" lets every record through.
struct LogFilter {
    std::string since;  // in the journal's time form: records started at or after it
    std::string slot;   // the port as named, or its COM name, in any case
    std::string result; // a result key, or kFailedFilter
    // Last, with their own initializers, so that {since, slot, result} still reads the same.
    std::string until = ""; // in the journal's time form: records started before it
    std::string station = "";

    bool Passes(const AttemptRecord &record) const;
};

// "COM10" for a slot named COM10, com10 or \\.\COM10; "" for any other name.
std::string ComName(const std::string &slot);

enum class LogFormat { Table, Json, Csv };

struct LogRequest {
    std::string path;       // "" for the default journal
    std::string since_text; // as given
    std::string until_text; // as given
    std::string factory_db; // --factory-db: read the factory database instead of a journal
    bool summary = false;   // the yield per station, slot and image, and the failures counted
    LogFilter filter;
    bool json = false, csv = false;
    bool utc = false; // times for people in UTC rather than local time
    LogFormat Format() const {
        return json ? LogFormat::Json : csv ? LogFormat::Csv : LogFormat::Table;
    }
};

// Where the records that pass go, one at a time.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Take(const AttemptRecord &record) = 0;
    // After the last record: what is shown of them all (the yield, the summary).
    virtual void End() = 0;
};

// The output the request asks for, written to `out`.
std::unique_ptr<LogSink> SinkFor(const LogRequest &request, std::FILE *out);

// The whole command: streams the journal through the filter into the output. Returns the
// exit status.
int RunLog(const LogRequest &request);
// Filters and prints records read from any source. Returns the exit status.
int ShowLog(const LogRequest &request, const std::vector<AttemptRecord> &records);

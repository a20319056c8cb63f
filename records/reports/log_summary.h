// qz-flash log --summary: over the period asked, the yield per station, slot and image (its
// SHA-256 and file name), and the reasons of the failures counted; from the journal or the
// factory database alike. Only the counts are kept, never the records.
#pragma once

#include "records/attempt_record.h"
#include "records/reports/log_report.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

struct SummaryYield {
    std::string station, slot, file_sha256, file;
    int upgraded = 0;
    int attempts = 0;
};

struct FailureCount {
    std::string result, reason;
    int count = 0;
};

struct LogSummary {
    std::string first, last;            // the first and last start among the records
    std::vector<SummaryYield> yields;   // by station, slot, image
    std::vector<FailureCount> failures; // the most frequent first
};

// Counts records as they go by.
class SummaryCounter {
public:
    void Add(const AttemptRecord &record);
    LogSummary Summary() const;

private:
    using Group = std::tuple<std::string, std::string, std::string, std::string>;
    std::string first_, last_;
    std::map<Group, SummaryYield> groups_;
    std::map<std::pair<std::string, std::string>, int> failures_;
};

// Times as people read them: in local time with `local`, else UTC.
void PrintSummary(std::FILE *out, const LogSummary &summary, bool local);
// One JSON object a line: {"yield": {...}} per group, then {"failure": {...}} per reason.
void PrintSummaryJson(std::FILE *out, const LogSummary &summary);

std::unique_ptr<LogSink> MakeSummarySink(std::FILE *out, bool json, bool local);

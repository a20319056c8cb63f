// qz-flash log --summary: over the period asked, the yield per station, slot and image (its
// SHA-256 and file name), and the reasons of the failures counted; from the journal or the
// factory database alike.
#pragma once

#include "records/attempt_record.h"

#include <cstdio>
#include <string>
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
    std::string first, last;          // the first and last start among the records
    std::vector<SummaryYield> yields; // by station, slot, image
    std::vector<FailureCount> failures; // the most frequent first
};

LogSummary Summarize(const std::vector<AttemptRecord> &records);

void PrintSummary(std::FILE *out, const LogSummary &summary);
// One JSON object a line: {"yield": {...}} per group, then {"failure": {...}} per reason.
void PrintSummaryJson(std::FILE *out, const LogSummary &summary);

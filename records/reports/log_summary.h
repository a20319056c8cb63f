// qz-flash log --summary: over the period asked, the yield per station, slot and image (the
// SHA-256 of the bytes the device receives, so that a .hex and the .bin made from it are one
// image; with the files it came from), and the reasons of the failures counted; from the
// journal or the factory database alike. Only the counts are kept, never the records.
#pragma once

#include "records/attempt_record.h"
#include "records/reports/log_report.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// A file an image came from, as the records name it.
struct ImageFile {
    std::string file, file_sha256;
    bool operator==(const ImageFile &other) const {
        return file == other.file && file_sha256 == other.file_sha256;
    }
};

struct SummaryYield {
    std::string station, slot;
    // The image's SHA-256; a record of an older tool, which names no image, counts under its
    // file's, which was the image's then (only raw images were read).
    std::string image_sha256;
    std::vector<ImageFile> files; // in the order first seen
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
    using Group = std::tuple<std::string, std::string, std::string>; // station, slot, image
    std::string first_, last_;
    std::map<Group, SummaryYield> groups_;
    std::map<std::pair<std::string, std::string>, int> failures_;
};

// Times as people read them: in local time with `local`, else UTC.
void PrintSummary(std::FILE *out, const LogSummary &summary, bool local);
// One JSON object a line: {"yield": {...}} per group, then {"failure": {...}} per reason. A
// yield names its image_sha256 and its files (each file and its file_sha256); file and
// file_sha256 name the first of them, as before images were told apart from files.
void PrintSummaryJson(std::FILE *out, const LogSummary &summary);

std::unique_ptr<LogSink> MakeSummarySink(std::FILE *out, bool json, bool local);

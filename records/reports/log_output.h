// The records as people, programs and spreadsheets read them: a table with the yield, JSON
// Lines, and CSV (RFC 4180) with a UTF-8 byte-order mark so that a spreadsheet shows the
// Chinese reasons.
#pragma once

#include "records/attempt_record.h"

#include <cstdio>
#include <string>
#include <vector>

// Upgraded attempts out of all, for one slot or for all.
struct Yield {
    std::string slot;
    int upgraded = 0;
    int attempts = 0;
};

// Per slot in the order each first appears, then the whole (its slot "").
std::vector<Yield> YieldOf(const std::vector<AttemptRecord> &records);

// Rows of cells as columns padded to their widest cell; the last column unpadded.
void PrintColumns(std::FILE *out, const std::vector<std::vector<std::string>> &rows);

void PrintRecordTable(std::FILE *out, const std::vector<AttemptRecord> &records);
void PrintRecordsJson(std::FILE *out, const std::vector<AttemptRecord> &records);
void PrintRecordsCsv(std::FILE *out, const std::vector<AttemptRecord> &records);

// One CSV field: quoted when it holds a comma, a quote or a line break, its quotes doubled.
std::string CsvField(const std::string &text);

// The records as people, programs and spreadsheets read them, one record at a time: a table
// with the yield, JSON Lines, and CSV (RFC 4180) with a UTF-8 byte-order mark so that a
// spreadsheet shows the Chinese reasons.
#pragma once

#include "records/attempt_record.h"
#include "records/reports/log_report.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Upgraded attempts out of all, for one slot or for all.
struct Yield {
    std::string slot;
    int upgraded = 0;
    int attempts = 0;
};

// Counts the yield per slot as records go by, without keeping them.
class YieldCounter {
public:
    void Add(const AttemptRecord &record);
    // Per slot in the order each first appeared, then the whole (its slot "").
    std::vector<Yield> Yields() const;

private:
    std::vector<Yield> slots_;
    std::map<std::string, size_t> index_; // slot -> its place in slots_
    Yield all_;
};

// Upgraded attempts out of all as a percentage with one decimal, rounded down so that only a
// run with no failure reads 100.0%; "" for no attempt.
std::string YieldPercent(int upgraded, int attempts);

// A file's name without its folders (either slash: records come from Linux and Windows).
std::string FileName(const std::string &path);

// Rows of cells as columns padded to their widest cell; the last column unpadded.
void PrintColumns(std::FILE *out, const std::vector<std::vector<std::string>> &rows);

// Text as a terminal shows it safely: control characters (an escape sequence in a device's
// serial number, a line break in a file's name) as \x1B or \u009B, never raw.
std::string VisibleText(const std::string &text);

// One CSV field: quoted when it holds a comma, a quote or a line break, its quotes doubled.
std::string CsvField(const std::string &text);
// A text cell of the CSV: one that a spreadsheet would run as a formula (=, +, -, @, a tab or a
// carriage return first) gets a leading ', as spreadsheets expect; then quoted as a field.
std::string CsvText(const std::string &text);

// The table, with a time column in local time (`local`) or UTC, and the yield at the end. Its
// columns are as wide as the widest cell so far: a batch of rows at a time is lined up.
std::unique_ptr<LogSink> MakeTableSink(std::FILE *out, bool local);
std::unique_ptr<LogSink> MakeJsonSink(std::FILE *out);
std::unique_ptr<LogSink> MakeCsvSink(std::FILE *out);

// Collects text and writes it in large pieces: a line at a time would be a write each.
class BufferedOutput {
public:
    explicit BufferedOutput(std::FILE *out) : out_(out) {}
    ~BufferedOutput() { Flush(); }
    void Add(const std::string &text);
    void Flush();

private:
    std::FILE *out_;
    std::string text_;
};

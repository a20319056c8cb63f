// The journal: every attempt's record, one JSON object a line (JSON Lines), appended and on
// the disk before the append returns. Readers get the records in the order they were written;
// a line that is cut short (the writer lost power mid-line) or does not parse is skipped with
// one line on the warnings stream naming the file and the line.
#pragma once

#include "records/attempt_record.h"
#include "records/journal_file.h"
#include "records/line_reader.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Journal {
public:
    // Opens `path` for appending, creating it and its folders. "" or the reason, one line,
    // with the system's words.
    std::string Open(const std::string &path);
    // Appends one record as one line and waits until it is on the disk. "" or the reason.
    std::string Append(const AttemptRecord &record);
    const std::string &Path() const { return path_; }

private:
    std::string path_;
    JournalFile file_;
};

// A journal line longer than this holds no record (a record is a few hundred bytes): readers
// pass it over as unreadable without keeping it, so that a file of NULs a crash left costs
// neither memory nor time.
constexpr size_t kLongestJournalLine = 1 << 20;

// A line that holds no record, for a reader that must not lose it.
struct SkippedLine {
    std::string text;    // without its newline; "" for a line too long, which is never kept
    uint64_t length = 0; // its bytes, the newline not counted
    uint64_t end = 0;    // the byte just after its newline
    bool too_long = false;
};

// A record read back, with the byte just after its line: where a reader that has taken it
// goes on from.
struct JournalEntry {
    AttemptRecord record;
    uint64_t end = 0;
};

struct JournalRead {
    std::vector<JournalEntry> entries;
    // After the last whole line read, skipped ones included: where the next read starts. A
    // last line without its newline is not passed over.
    uint64_t next = 0;
    std::string error; // "" when the file was read; else why not (a missing file, say)
};

// Reads a journal's records one at a time, from a byte offset on, in memory that does not
// grow with the journal: a line that does not parse, a line longer than kLongestJournalLine,
// and a last line without its newline, are passed over with a line on the warnings stream.
class JournalReader {
public:
    JournalReader() = default;
    ~JournalReader();
    JournalReader(const JournalReader &) = delete;
    JournalReader &operator=(const JournalReader &) = delete;

    // Opens `path` at byte `offset` (0, or an `end` or `next` of an earlier read).
    // `warnings` (may be null) gets a line for each line skipped. "" or why not.
    std::string Open(const std::string &path, uint64_t offset, std::FILE *warnings);
    // Lines whose start lies outside [since, until) ("" for no bound) are passed over without
    // being parsed, as far as the start can be read from the line as this tool writes it.
    void PassOverStartedOutside(const std::string &since, const std::string &until);
    // The next record; false at the end of the whole lines, or on a read error (Error()).
    bool Next(JournalEntry *entry);
    // Each line that does not parse, or is too long to, also goes to `keep`: for a reader
    // that must not lose it.
    void KeepUnreadable(std::function<void(const SkippedLine &line)> keep) {
        keep_unreadable_ = std::move(keep);
    }
    // After the last whole line read, skipped ones included: where the next read starts.
    uint64_t NextOffset() const { return at_; }
    // "" or why the file could not be read to its end.
    const std::string &Error() const { return error_; }
    // Open failed because the file is not there: no attempt has been recorded in it yet.
    bool Missing() const { return missing_; }

private:
    // The next whole line (without its newline), valid until the next call, and whether it
    // is too long to be kept ("" then); false when none is left.
    bool NextLine(std::string_view *line, bool *too_long);
    // Passes over a line that holds no record: told on the warnings stream, and kept.
    void Skip(std::string_view line, bool too_long);
    // Its start is outside the range asked for.
    bool Outside(std::string_view line) const;

    std::string path_;
    std::FILE *file_ = nullptr;
    std::FILE *warnings_ = nullptr;
    uint64_t offset_ = 0, at_ = 0, number_ = 0;
    std::string error_;
    std::string since_, until_;
    LineReader lines_{kLongestJournalLine};
    bool told_cut_ = false; // the last line without its newline was warned of
    bool missing_ = false;
    std::function<void(const SkippedLine &)> keep_unreadable_;
};

// Reads the records of the whole lines from byte `offset` on (0, or an `end` or `next` of an
// earlier read), at most `limit` of them. `warnings` (may be null) gets a line for each line
// skipped.
JournalRead ReadJournalFrom(const std::string &path, uint64_t offset, std::FILE *warnings,
                            size_t limit = SIZE_MAX);

// Every record of the file, in order; *error is "" or why the file could not be read.
std::vector<AttemptRecord> ReadJournal(const std::string &path, std::string *error,
                                       std::FILE *warnings);

// A record as its journal line, newline included.
std::string JournalLine(const AttemptRecord &record);

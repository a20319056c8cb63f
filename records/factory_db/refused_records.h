// Keeping records aside in the journal's side file (refused_file.h): appended to as the
// forwarder sets records aside, rewritten as it tries them again. A station and a `forward`
// by hand may work on one journal at once, so every change is made under a lock on the side
// file, held for the file work alone (never while a statement runs), and a rewrite keeps what
// another process appended meanwhile.
#pragma once

#include "records/attempt_record.h"
#include "records/journal.h"
#include "records/line_reader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

struct RefusedEntry {
    std::string reason;
    std::string refused;     // when, as the journal writes times
    bool has_record = false; // the record the server refused, or...
    AttemptRecord record;
    std::string line; // ...the journal's line that could not be read as one,
    uint64_t end = 0; // and the byte of the journal just after it
};

// A record the server refused, and a line that is no record (its text left out when it is
// too long to be one), as entries refused now.
RefusedEntry RefusedRecord(const AttemptRecord &record, const std::string &reason);
RefusedEntry UnreadableLine(const SkippedLine &line);

// The entry as its line of the side file, newline included; and back (false: no entry).
std::string RefusedEntryLine(const RefusedEntry &entry);
bool ParseRefusedEntry(const std::string &line, RefusedEntry *entry);

// Appends the entries to `journal`'s side file and waits until they are on the disk. "" or
// why not.
std::string AppendRefused(const std::string &journal, const std::vector<RefusedEntry> &entries);

// One pass over the side file: each entry read, then kept (refused again, or not tried) or
// dropped (it went in); Commit() makes the file what was kept.
class RefusedRetry {
public:
    RefusedRetry() = default;
    ~RefusedRetry();
    RefusedRetry(const RefusedRetry &) = delete;
    RefusedRetry &operator=(const RefusedRetry &) = delete;

    // False when nothing is kept aside (no side file), or it cannot be read.
    bool Open(const std::string &journal);
    // The next entry; false at the end of what the file held when opened. A line that does
    // not read as an entry is kept as it is.
    bool Next(RefusedEntry *entry);
    void Keep(const RefusedEntry &entry);
    // The file becomes what was kept and what others appended since Open(); it is removed
    // when that is nothing. A rewrite another process made meanwhile wins: the entries this
    // pass put in the table are then tried again later, which the table takes as repeats.
    // "" or why not.
    std::string Commit();

private:
    void Write(const std::string &bytes);
    // A line too long to be an entry, kept as it is without holding it: its bytes copied
    // from the file a chunk at a time.
    void CopyAsItIs(uint64_t start, uint64_t length);
    void Discard();

    std::string path_, temporary_;
    std::FILE *in_ = nullptr;
    // An entry is a few KB, one that keeps an unreadable journal line at most about six
    // times that line (escaped): longer lines are no entries.
    LineReader lines_{8 * kLongestJournalLine};
    int out_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    uint64_t size_ = 0, read_ = 0; // the file's size when opened, and how much was read
    bool kept_any_ = false, write_failed_ = false;
};

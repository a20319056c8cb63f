// The journal read on from a byte offset, as forwarding needs it: whole lines only (a line
// still being written, with no newline yet, waits for the next look), each record with the
// offset just past its line. A line that is no record is passed over.
#pragma once

#include "tools/flash/attempt_record.h"

#include <cstdint>
#include <string>
#include <vector>

struct JournalChunk {
    std::vector<AttemptRecord> records;
    std::vector<uint64_t> ends; // ends[i]: the offset just past records[i]'s line
    uint64_t end = 0;           // just past the last whole line read
    uint64_t lines = 0;         // whole lines read, records and others
};

// Up to `most` whole lines from `offset`. A missing journal reads as empty; an offset past
// the journal's end (a journal replaced by a shorter one) reads from the start.
JournalChunk ReadJournalFrom(const std::string &path, uint64_t offset, size_t most);

// How many whole lines the journal holds from `offset` on, and where they end.
uint64_t CountLinesFrom(const std::string &path, uint64_t offset, uint64_t *end);

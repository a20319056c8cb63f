// How many records wait in the journal: its whole lines counted from a byte offset, without
// reading them as records, so that a station's count follows each append cheaply.
#pragma once

#include <cstdint>
#include <string>

// The whole lines (ending in a newline) from `from` up to `to` or the journal's end, and in
// *end the offset just past the last of them (`from` when none). A missing journal holds
// none; a journal shorter than `from` (started anew) is counted from its start, and *end
// then lies before `from`.
uint64_t CountJournalLines(const std::string &path, uint64_t from, uint64_t to, uint64_t *end);

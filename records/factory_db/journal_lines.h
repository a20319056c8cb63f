// The journal's lines as bytes, without reading them as records: how many wait from a byte
// offset on, so that a station's count follows each append cheaply, and the line that ends
// at an offset, which tells whose place it is.
#pragma once

#include <cstdint>
#include <string>

// The whole lines (ending in a newline) from `from` up to `to` or the journal's end, and in
// *end the offset just past the last of them (`from` when none). A missing journal holds
// none; a journal shorter than `from` (started anew) is counted from its start, and *end
// then lies before `from`.
uint64_t CountJournalLines(const std::string &path, uint64_t from, uint64_t to, uint64_t *end);

// The line that ends (with its newline) just before byte `end` of the file, without the
// newline ("" for a line longer than kLongestJournalLine, which holds no record); false when
// the file is shorter or byte `end - 1` is no newline.
bool LineEndingAt(const std::string &path, uint64_t end, std::string *line);

// Where forwarding stands, kept beside the journal (attempts.jsonl.forwarded): the byte
// offset up to which every record of the journal is in the factory database. Written whole
// or not at all, so a process killed at any moment leaves the old place or the new one.
#pragma once

#include <cstdint>
#include <string>

// The file that keeps the place of `journal_path`.
std::string ForwardPlacePath(const std::string &journal_path);

// The place kept, 0 when there is none yet (or it cannot be read: forwarding again from the
// start doubles nothing, the table keys each record).
uint64_t ReadForwardPlace(const std::string &journal_path);

// Writes the place: a temporary file, on the disk, renamed over the old one. "" or why not.
std::string WriteForwardPlace(const std::string &journal_path, uint64_t offset);

// Where forwarding stands, kept beside the journal (attempts.jsonl.forwarded): the byte
// offset up to which every line of the journal is dealt with (in the factory database, or
// kept aside as refused), and which journal that is. Journals get archived, emptied and
// replaced, so an offset alone would skip the start of the next one: the place also names the
// file (its device and inode) and the attempt whose line ends at the offset. Written whole or
// not at all, so a process killed at any moment leaves the old place or the new one.
#pragma once

#include <cstdint>
#include <string>

// A file as the system knows it, whatever its name; {0, 0} when unknown.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity &other) const {
        return device == other.device && inode == other.inode;
    }
};

struct ForwardPlace {
    uint64_t offset = 0;
    FileIdentity journal; // unknown in a place the previous version wrote
    std::string attempt;  // of the record whose line ends at `offset`; "" when none does
};

// The file that keeps the place of `journal_path`.
std::string ForwardPlacePath(const std::string &journal_path);

// The place kept; the journal's start when there is none (or it cannot be read: forwarding
// again from the start doubles nothing, the table keys each record). A place the previous
// version wrote, an offset alone, is read as such.
ForwardPlace ReadForwardPlace(const std::string &journal_path);

// Writes the place: a temporary file, on the disk, renamed over the old one. "" or why not.
std::string WriteForwardPlace(const std::string &journal_path, const ForwardPlace &place);

// The identity of the file at `path`; unknown when there is none.
FileIdentity IdentityOf(const std::string &path);

// Where to go on in the journal now at `journal_path`: `kept` (with the file's identity as it
// is now) while it belongs to that journal, else the journal's start, with *replaced set. The
// line ending at the offset decides: its attempt must be the one kept; where that line held
// no record, the file must be the same; an offset alone must end a line of the journal.
ForwardPlace PlaceInJournal(const std::string &journal_path, const ForwardPlace &kept,
                            bool *replaced);

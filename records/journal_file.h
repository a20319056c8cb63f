// The journal's file as the system keeps it: opened for appending, every line handed to the
// system in one write at the end of the file and on the disk before Append returns, so that
// a process killed at any moment leaves each finished line whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class JournalFile {
public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(const JournalFile &) = delete;
    JournalFile &operator=(const JournalFile &) = delete;

    // Opens the file, creating it and its folders. "" or the system's reason.
    std::string Open(const std::string &path);
    // Each append goes to the file at the journal's name: one renamed away (rotated) keeps
    // the lines it has, and the next line starts a new journal under the name.
    // Appends `line` (ending in a newline) and waits until it is on the disk, taking turns
    // with every other writer of the file. "" or the system's reason. A file whose last line
    // was cut short (its writer lost power) first gets that line's newline, so the new line
    // stays whole; a line that fails part-way (a full disk) is cut off again, so the file
    // ends in a whole line.
    std::string Append(const std::string &line);
    bool IsOpen() const { return handle_ != kClosed; }

private:
    // Opens the file now at the journal's name, in place of the one held.
    std::string OpenByName();
    // "" when the file held is the one at the journal's name, else after opening that one.
    std::string FollowName();

    static constexpr intptr_t kClosed = -1;
    intptr_t handle_ = kClosed; // a descriptor, or a HANDLE on Windows
    std::string path_;
};

// Opens a journal for reading; nullptr when it cannot, with the system's reason in *reason and
// *missing true when the file is not there in a folder that is (no attempt recorded yet); a
// folder or drive that is not there is no journal at all, with *missing false.
std::FILE *OpenJournalForReading(const std::string &path, std::string *reason, bool *missing);

// ${XDG_DATA_HOME:-~/.local/share}/qz-firmware-upgrade/attempts.jsonl;
// on Windows %LOCALAPPDATA%\qz-firmware-upgrade\attempts.jsonl.
std::string DefaultJournalPath();

// The journal of the station's service (qz-flash-station), as its unit names it; "" where
// there is no such service (Windows).
std::string StationServiceJournalPath();

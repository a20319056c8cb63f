// The lines of a file, read in chunks, in memory bounded by a limit on a line's length: a
// longer line is passed over as it is read and never held, so that a file of one enormous
// line (the NULs a crash can leave where a journal's last lines were) costs neither memory
// nor more than one look at each byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class LineReader {
public:
    enum class Got {
        Line,    // a whole line, its text handed out
        TooLong, // a whole line longer than the limit, its text not kept
        End,     // no whole line is left (Rest() holds what follows the last newline)
    };

    explicit LineReader(size_t limit) : limit_(limit) {}

    // Reads `file` from where it stands; the caller keeps it open while lines are read.
    void From(std::FILE *file);
    // The next line without its newline; *line is valid until the next call ("" for a line
    // too long).
    Got Next(std::string_view *line);
    // The length of the line handed out last, its newline not counted.
    uint64_t Length() const { return length_; }
    // After End: the bytes after the last newline (a last line cut short), "" when they are
    // more than the limit; RestLength() counts them all.
    std::string_view Rest() const;
    uint64_t RestLength() const { return skipped_ + (buffer_.size() - used_); }
    // The file could not be read to its end.
    bool Failed() const { return failed_; }

private:
    // Reads the next chunk; false at the end of the file or on a read error.
    bool Fill();

    static constexpr size_t kChunk = 1 << 16;

    const size_t limit_;
    std::FILE *file_ = nullptr;
    std::string buffer_;
    size_t used_ = 0;      // bytes of buffer_ already handed out as lines
    size_t scanned_ = 0;   // bytes of buffer_ known to hold no newline after used_
    uint64_t skipped_ = 0; // bytes of a line too long dropped so far
    uint64_t length_ = 0;
    bool eof_ = false, failed_ = false;
};

#include "records/line_reader.h"

void LineReader::From(std::FILE *file) {
    file_ = file;
    // Room for the longest line kept and a chunk, taken once: the memory is then the limit,
    // not twice it as a growing string would take.
    buffer_.reserve(limit_ + kChunk);
}

LineReader::Got LineReader::Next(std::string_view *line) {
    for (;;) {
        const size_t newline = buffer_.find('\n', scanned_);
        if (newline != std::string::npos) {
            length_ = skipped_ + (newline - used_);
            const bool too_long = length_ > limit_;
            *line = too_long ? std::string_view()
                             : std::string_view(buffer_).substr(used_, newline - used_);
            used_ = scanned_ = newline + 1;
            skipped_ = 0;
            return too_long ? Got::TooLong : Got::Line;
        }
        scanned_ = buffer_.size();
        if (skipped_ > 0 || buffer_.size() - used_ > limit_) {
            // A line past the limit: counted, not kept.
            skipped_ += buffer_.size() - used_;
            buffer_.clear();
            used_ = scanned_ = 0;
        } else if (used_ > 0) {
            // The start of the next line moves to the front once, not at every chunk.
            buffer_.erase(0, used_);
            scanned_ -= used_;
            used_ = 0;
        }
        if (!Fill())
            return Got::End;
    }
}

std::string_view LineReader::Rest() const {
    if (skipped_ > 0)
        return {};
    return std::string_view(buffer_).substr(used_);
}

bool LineReader::Fill() {
    if (eof_ || !file_)
        return false;
    char chunk[kChunk];
    const size_t got = std::fread(chunk, 1, sizeof chunk, file_);
    if (got == 0) {
        eof_ = true;
        failed_ = std::ferror(file_) != 0;
        return false;
    }
    buffer_.append(chunk, got);
    return true;
}

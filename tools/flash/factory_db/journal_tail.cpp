/*
 * Reads the append-only text of a journal onwards from a byte offset, either as parsed records or
 * as a bare count of lines. Both functions position the stream through OpenAt and report where the
 * last whole line ended, so a caller can pass that offset back in to continue.
 */
#include "tools/flash/factory_db/journal_tail.h"

#include <fstream>

namespace {

// The journal opened at `offset`, or at 0 when it is shorter than that.
bool OpenAt(const std::string &path, uint64_t *offset, std::ifstream *in) {
    // Binary mode keeps stream positions equal to bytes on disk, which the offset sums below rely
    // on.
    in->open(path, std::ios::binary);
    if (!*in)
        return false;
    in->seekg(0, std::ios::end);
    const uint64_t size = static_cast<uint64_t>(in->tellg());
    if (*offset > size)
        *offset = 0;
    in->seekg(static_cast<std::streamoff>(*offset));
    return true;
}

} // namespace

JournalChunk ReadJournalFrom(const std::string &path, uint64_t offset, size_t most) {
    JournalChunk chunk;
    std::ifstream in;
    chunk.end = offset;
    if (!OpenAt(path, &offset, &in))
        return chunk;
    // Set again because OpenAt may have moved the offset back to 0.
    chunk.end = offset;
    std::string line;
    while (chunk.lines < most && std::getline(in, line)) {
        if (in.eof())
            break; // no newline yet: the line is still being written
        // The newline is not in `line`: from offset 10, "abc" ends at 14.
        chunk.end += line.size() + 1;
        ++chunk.lines;
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        AttemptRecord record;
        if (!object.is_discarded() && FromJson(object, &record)) {
            chunk.records.push_back(record);
            chunk.ends.push_back(chunk.end);
        }
    }
    return chunk;
}

uint64_t CountLinesFrom(const std::string &path, uint64_t offset, uint64_t *end) {
    std::ifstream in;
    *end = offset;
    if (!OpenAt(path, &offset, &in))
        return 0;
    *end = offset;
    uint64_t lines = 0, position = offset;
    char buffer[1 << 16];
    // The last, short read fails but still leaves bytes to count.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const std::streamsize got = in.gcount();
        for (std::streamsize i = 0; i < got; ++i)
            if (buffer[i] == '\n') {
                ++lines;
                *end = position + static_cast<uint64_t>(i) + 1;
            }
        position += static_cast<uint64_t>(got);
    }
    return lines;
}

#include "records/factory_db/journal_lines.h"

#include <algorithm>
#include <fstream>

uint64_t CountJournalLines(const std::string &path, uint64_t from, uint64_t to, uint64_t *end) {
    *end = from;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    in.seekg(0, std::ios::end);
    if (static_cast<uint64_t>(in.tellg()) < from)
        *end = from = 0;
    in.seekg(static_cast<std::streamoff>(from));
    uint64_t lines = 0, position = from;
    char buffer[1 << 16];
    while (position < to && (in.read(buffer, sizeof buffer) || in.gcount() > 0)) {
        const uint64_t got = static_cast<uint64_t>(in.gcount());
        for (uint64_t i = 0; i < got && position + i < to; ++i)
            if (buffer[i] == '\n') {
                ++lines;
                *end = position + i + 1;
            }
        position += got;
    }
    return lines;
}

bool LineEndingAt(const std::string &path, uint64_t end, std::string *line) {
    std::ifstream in(path, std::ios::binary);
    char last = 0;
    if (end == 0 || !in.seekg(static_cast<std::streamoff>(end - 1)) || !in.get(last) ||
        last != '\n')
        return false;
    // Back from the newline, a chunk at a time, to the newline before it (or the start).
    std::string text;
    uint64_t start = end - 1;
    char chunk[4096];
    while (start > 0) {
        const uint64_t step = std::min<uint64_t>(start, sizeof chunk);
        start -= step;
        if (!in.seekg(static_cast<std::streamoff>(start)) ||
            !in.read(chunk, static_cast<std::streamsize>(step)))
            return false;
        text.insert(0, chunk, step);
        const size_t newline = text.rfind('\n', step - 1);
        if (newline != std::string::npos) {
            text.erase(0, newline + 1);
            break;
        }
    }
    *line = text;
    return true;
}

#include "records/factory_db/journal_lines.h"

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

#include "records/factory_db/journal_lines.h"

#include "platform/console/terminal.h"
#include "records/journal.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The journal, closed when it goes out of scope.
struct OpenJournal {
    explicit OpenJournal(const std::string &path) : file(OpenForReading(path)) {}
    ~OpenJournal() {
        if (file)
            std::fclose(file);
    }
    OpenJournal(const OpenJournal &) = delete;
    OpenJournal &operator=(const OpenJournal &) = delete;

    bool Seek(uint64_t offset) { return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0; }
    bool ReadAt(uint64_t offset, char *bytes, size_t size) {
        return Seek(offset) && std::fread(bytes, 1, size, file) == size;
    }

    std::FILE *file;
};

} // namespace

uint64_t CountJournalLines(const std::string &path, uint64_t from, uint64_t to, uint64_t *end) {
    *end = from;
    OpenJournal in(path);
    if (!in.file || ::fseeko(in.file, 0, SEEK_END) != 0)
        return 0;
    if (static_cast<uint64_t>(::ftello(in.file)) < from)
        *end = from = 0;
    if (!in.Seek(from))
        return 0;
    uint64_t lines = 0, position = from;
    char buffer[1 << 16];
    for (size_t got; position < to && (got = std::fread(buffer, 1, sizeof buffer, in.file)) > 0;
         position += got)
        for (uint64_t i = 0; i < got && position + i < to; ++i)
            if (buffer[i] == '\n') {
                ++lines;
                *end = position + i + 1;
            }
    return lines;
}

bool LineEndingAt(const std::string &path, uint64_t end, std::string *line) {
    OpenJournal in(path);
    char last = 0;
    if (end == 0 || !in.file || !in.ReadAt(end - 1, &last, 1) || last != '\n')
        return false;
    // Back from the newline, a chunk at a time, to the newline before it (or the start); a
    // line longer than any record is given up on as soon as it is known to be one.
    std::vector<std::string> chunks; // the last first
    uint64_t start = end - 1, held = 0;
    bool whole = false;
    while (start > 0 && !whole && held <= kLongestJournalLine) {
        std::string chunk(static_cast<size_t>(std::min<uint64_t>(start, 1 << 14)), '\0');
        start -= chunk.size();
        if (!in.ReadAt(start, chunk.data(), chunk.size()))
            return false;
        const size_t newline = chunk.rfind('\n');
        whole = newline != std::string::npos;
        if (whole)
            chunk.erase(0, newline + 1);
        held += chunk.size();
        chunks.push_back(std::move(chunk));
    }
    line->clear();
    if (held > kLongestJournalLine)
        return true; // no record: its readers pass it over as unreadable
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk)
        *line += *chunk;
    return true;
}

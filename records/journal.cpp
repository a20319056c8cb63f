#include "records/journal.h"

#include "platform/console/terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

std::string CannotWrite(const std::string &path, const std::string &why) {
    return "无法写入记录文件：" + path + "（" + why + "）";
}

void Warn(std::FILE *warnings, const std::string &path, uint64_t offset, uint64_t line,
          const char *what) {
    if (!warnings)
        return;
    std::string where = path + " 第 " + std::to_string(line) + " 行";
    if (offset > 0)
        where += "（自第 " + std::to_string(offset) + " 字节起）";
    WriteText(warnings, "qz-flash: 记录文件 " + where + what + "，已跳过\n");
}

// One whole line (without its newline): the record it holds, if it holds one.
bool ParseLine(std::string line, AttemptRecord *record) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    return !object.is_discarded() && FromJson(object, record);
}

bool Blank(const std::string &line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// Moves to `offset`, by seeking where a long reaches and reading past the rest.
bool SkipTo(std::FILE *file, uint64_t offset) {
    uint64_t at = 0;
    while (at < offset) {
        const long step = static_cast<long>(std::min<uint64_t>(offset - at, 1u << 30));
        if (std::fseek(file, step, SEEK_CUR) != 0)
            return false;
        at += static_cast<uint64_t>(step);
    }
    return true;
}

} // namespace

std::string Journal::Open(const std::string &path) {
    path_ = path;
    std::error_code error;
    const fs::path folder = fs::u8path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, error)) {
        fs::create_directories(folder, error);
        if (error)
            return CannotWrite(path, error.message());
    }
    const std::string reason = file_.Open(path);
    return reason.empty() ? "" : CannotWrite(path, reason);
}

std::string Journal::Append(const AttemptRecord &record) {
    const std::string reason = file_.Append(JournalLine(record));
    return reason.empty() ? "" : CannotWrite(path_, reason);
}

std::string JournalLine(const AttemptRecord &record) {
    // Invalid UTF-8 (in a file's name, say) is replaced rather than thrown at.
    return ToJson(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

JournalRead ReadJournalFrom(const std::string &path, uint64_t offset, std::FILE *warnings) {
    JournalRead read;
    read.next = offset;
    errno = 0;
    std::FILE *file = OpenForReading(path);
    if (!file) {
        read.error = "无法读取记录文件：" + path + "（" +
                     (errno ? std::strerror(errno) : "cannot open") + "）";
        return read;
    }
    if (!SkipTo(file, offset)) {
        std::fclose(file);
        read.error = "无法读取记录文件：" + path + "（" + std::strerror(errno) + "）";
        return read;
    }
    std::string line;
    uint64_t at = offset, number = 0;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        for (size_t i = 0; i < got; ++i) {
            if (chunk[i] != '\n') {
                line += chunk[i];
                continue;
            }
            at += line.size() + 1;
            ++number;
            JournalEntry entry;
            if (ParseLine(line, &entry.record)) {
                entry.end = at;
                read.entries.push_back(std::move(entry));
            } else if (!Blank(line)) {
                Warn(warnings, path, offset, number, " 无法解读");
            }
            read.next = at;
            line.clear();
        }
    }
    if (std::ferror(file))
        read.error = "无法读取记录文件：" + path;
    std::fclose(file);
    if (!line.empty() && !Blank(line))
        Warn(warnings, path, offset, number + 1, " 不完整（缺少换行）");
    return read;
}

std::vector<AttemptRecord> ReadJournal(const std::string &path, std::string *error,
                                       std::FILE *warnings) {
    JournalRead read = ReadJournalFrom(path, 0, warnings);
    *error = read.error;
    std::vector<AttemptRecord> records;
    records.reserve(read.entries.size());
    for (JournalEntry &entry : read.entries)
        records.push_back(std::move(entry.record));
    return records;
}

/*
 * Writes attempt records as JSON lines and reads them back from a byte offset. Journal hands each
 * line to its file object and puts the path into any failure. In JournalReader, NextLine takes
 * whole lines and moves the offset, Outside passes over those out of the time range, ParseLine
 * makes the record, and Skip reports what is left. Open comes before Next, and a false from Next
 * may be the end or an error, so Error() is to be asked after it. The two free functions at the
 * end run such a reader into a vector.
 */
#include "records/journal.h"

#include "platform/console/terminal.h"
#include "records/record_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

std::string CannotWrite(const std::string &path, const std::string &why) {
    return "无法写入记录文件：" + path + "（" + why + "）";
}

std::string CannotRead(const std::string &path, const std::string &why) {
    return "无法读取记录文件：" + path + "（" + why + "）";
}

void Warn(std::FILE *warnings, const std::string &path, uint64_t offset, uint64_t line,
          const std::string &what) {
    if (!warnings)
        return;
    // Lines are counted from where reading began, so the number is the file's own only for offset
    // 0; otherwise the offset is told as well.
    std::string where = path + " 第 " + std::to_string(line) + " 行";
    if (offset > 0)
        where += "（自第 " + std::to_string(offset) + " 字节起）";
    WriteText(warnings, "qz-flash: 记录文件 " + where + what + "，已跳过\n");
}

// One whole line (without its newline): the record it holds, if it holds one.
bool ParseLine(std::string_view line, AttemptRecord *record) {
    // A journal saved with CRLF line ends still parses.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return RecordFromLine(line, record);
}

bool Blank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Moves to `offset`, by seeking where a long reaches and reading past the rest.
bool SkipTo(std::FILE *file, uint64_t offset) {
    uint64_t at = 0;
    while (at < offset) {
        // A long has 32 bits on Windows, so one seek could not take a large offset: 5 GiB goes in
        // five steps of 1 GiB.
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

JournalReader::~JournalReader() {
    if (file_)
        std::fclose(file_);
}

std::string JournalReader::Open(const std::string &path, uint64_t offset, std::FILE *warnings) {
    path_ = path;
    warnings_ = warnings;
    // at_ starts at the offset too, so NextOffset() gives the caller's own offset back while no
    // line has been read.
    offset_ = at_ = offset;
    std::string reason;
    file_ = OpenJournalForReading(path, &reason, &missing_);
    if (!file_)
        return error_ = CannotRead(path, reason);
    if (!SkipTo(file_, offset))
        return error_ = CannotRead(path, std::strerror(errno));
    lines_.From(file_);
    return "";
}

bool JournalReader::NextLine(std::string_view *line, bool *too_long) {
    const LineReader::Got got = lines_.Next(line);
    if (got == LineReader::Got::End) {
        if (lines_.Failed())
            error_ = "无法读取记录文件：" + path_;
        // An unfinished line that is too long has a length but no text, and counts as cut; one of
        // blanks alone does not.
        const bool cut =
            lines_.RestLength() > 0 && (lines_.Rest().empty() || !Blank(lines_.Rest()));
        if (cut && !told_cut_)
            Warn(warnings_, path_, offset_, number_ + 1, " 不完整（缺少换行）");
        told_cut_ = told_cut_ || cut;
        // at_ is not moved over the unfinished line, so a later read starts at it again and gets
        // it whole if it has been completed.
        return false;
    }
    // The length leaves the newline out; the 1 puts it back. This runs for skipped lines as well,
    // so the offset never falls behind.
    at_ += lines_.Length() + 1;
    ++number_;
    *too_long = got == LineReader::Got::TooLong;
    return true;
}

void JournalReader::Skip(std::string_view line, bool too_long) {
    const uint64_t length = lines_.Length();
    Warn(warnings_, path_, offset_, number_,
         too_long ? " 过长（" + std::to_string(length) + " 字节，一行最多 " +
                        std::to_string(kLongestJournalLine) + " 字节），无法解读"
                  : std::string(" 无法解读"));
    if (keep_unreadable_)
        keep_unreadable_({std::string(line), length, at_, too_long});
}

void JournalReader::PassOverStartedOutside(const std::string &since, const std::string &until) {
    since_ = since;
    until_ = until;
}

bool JournalReader::Outside(std::string_view line) const {
    if (since_.empty() && until_.empty())
        return false;
    // A quote inside a text is written \", so this is the key, not a part of a text.
    constexpr std::string_view kKey = "\"started\":\"";
    const size_t key = line.find(kKey);
    const size_t from = key == std::string_view::npos ? key : key + kKey.size();
    const size_t to = from == std::string_view::npos ? from : line.find('"', from);
    if (to == std::string_view::npos)
        return false; // not written as this tool writes: its record is read and judged
    const std::string_view started = line.substr(from, to - from);
    // Compared as text, so the bounds must be written as the journal writes times. The lower bound
    // is in and the upper is out: a start of 2024-05-01T08:00:00Z is inside for since 2024-05-01,
    // and outside for until 2024-05-01.
    return (!since_.empty() && started < since_) || (!until_.empty() && started >= until_);
}

bool JournalReader::Next(JournalEntry *entry) {
    std::string_view line;
    bool too_long = false;
    while (NextLine(&line, &too_long)) {
        if (!too_long && Outside(line))
            continue;
        if (!too_long && ParseLine(line, &entry->record)) {
            entry->end = at_;
            return true;
        }
        // Blank lines are passed over without a warning.
        if (too_long || !Blank(line))
            Skip(line, too_long);
    }
    return false;
}

JournalRead ReadJournalFrom(const std::string &path, uint64_t offset, std::FILE *warnings,
                            size_t limit) {
    JournalRead read;
    read.next = offset;
    JournalReader reader;
    read.error = reader.Open(path, offset, warnings);
    if (!read.error.empty())
        return read;
    JournalEntry entry;
    // The limit is tested before Next(), so no record is taken from the reader and then left out,
    // and the next offset stays just after the last one returned.
    while (read.entries.size() < limit && reader.Next(&entry))
        read.entries.push_back(std::move(entry));
    read.next = reader.NextOffset();
    read.error = reader.Error();
    return read;
}

std::vector<AttemptRecord> ReadJournal(const std::string &path, std::string *error,
                                       std::FILE *warnings) {
    // After a read error, the records read before it are still returned, with *error set.
    JournalRead read = ReadJournalFrom(path, 0, warnings);
    *error = read.error;
    std::vector<AttemptRecord> records;
    records.reserve(read.entries.size());
    for (JournalEntry &entry : read.entries)
        records.push_back(std::move(entry.record));
    return records;
}

/*
 * Streams attempt records through a filter into one output and gives back the exit status. RunLog
 * reads them from a journal one at a time, ShowLog takes them from a list already in memory; both
 * get their output from SinkFor, call Take for each record that passes and End once after the
 * last. A journal that does not exist yet counts as one without records: a note goes to stderr,
 * the output is still ended, and the run succeeds.
 */
#include "records/reports/log_report.h"

#include "platform/console/terminal.h"
#include "records/exit_status.h"
#include "records/factory_db/refused_file.h"
#include "records/journal.h"
#include "records/journal_file.h"
#include "records/reports/log_output.h"
#include "records/reports/log_summary.h"

#include <filesystem>
#include <strings.h>

namespace {

bool SameText(const std::string &a, const std::string &b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool SlotMatches(const std::string &wanted, const AttemptRecord &record) {
    if (SameText(record.slot, wanted))
        return true;
    const std::string com = ComName(wanted);
    // An empty COM name is ruled out first: otherwise a wanted slot that is no COM port would
    // match the records whose port is empty.
    return !com.empty() && SameText(record.port, com);
}

bool FolderIsThere(const std::string &path) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::u8path(path).parent_path(), error);
}

// What `log` says when the journal it read has no record yet: where it looked and, for the
// default journal, where else records may be and how to read them.
std::string NoneYet(const std::string &path, bool default_journal) {
    std::string text = "qz-flash: 还没有任何尝试的记录（" + path + " 尚不存在）\n";
    if (!default_journal)
        return text;
    if (const std::string service = StationServiceJournalPath(); !service.empty())
        text += "qz-flash: 生产工位服务（qz-flash-station）的记录在 " + service +
                "：qz-flash log --log " + service + "\n";
    return text + "qz-flash: 读取其他记录文件：qz-flash log --log FILE\n";
}

} // namespace

std::string ComName(const std::string &slot) {
    const std::string name = slot.rfind("\\\\.\\", 0) == 0 ? slot.substr(4) : slot;
    // Four characters at least, so that a bare "COM" is refused and the search for a non-digit has
    // a number to look at.
    if (name.size() < 4 || !SameText(name.substr(0, 3), "COM") ||
        name.find_first_not_of("0123456789", 3) != std::string::npos)
        return "";
    return "COM" + name.substr(3);
}

bool IsFailure(const AttemptRecord &record) {
    return record.result != kUpgradedKey && record.result != kVerifiedKey;
}

bool LogFilter::Passes(const AttemptRecord &record) const {
    // The times compare as texts, which needs both sides in the journal's form. The start is
    // included and the end is not, so two periods that meet at one time never both take a record.
    return (since.empty() || record.started >= since) &&
           (until.empty() || record.started < until) &&
           (station.empty() || record.station == station) &&
           (slot.empty() || SlotMatches(slot, record)) &&
           (result.empty() || record.result == result ||
            (result == kFailedFilter && IsFailure(record)));
}

std::unique_ptr<LogSink> SinkFor(const LogRequest &request, std::FILE *out) {
    // Decided before the format: a summary has only a JSON form and one for people.
    if (request.summary)
        return MakeSummarySink(out, request.json, !request.utc);
    switch (request.Format()) {
    case LogFormat::Json:
        return MakeJsonSink(out);
    case LogFormat::Csv:
        return MakeCsvSink(out);
    case LogFormat::Table:
        break;
    }
    return MakeTableSink(out, !request.utc);
}

int RunLog(const LogRequest &request) {
    const std::string path = request.path.empty() ? DefaultJournalPath() : request.path;
    JournalReader reader;
    reader.PassOverStartedOutside(request.filter.since, request.filter.until);
    const std::string error = reader.Open(path, 0, stderr);
    // The journal is made by the first attempt recorded; the default one with its folders.
    const bool none_yet =
        reader.Missing() || (!error.empty() && request.path.empty() && !FolderIsThere(path));
    // A default journal whose folder is not there either is still only a journal with no record
    // yet. With a path given by the user the same failure is reported, as the name is probably
    // mistyped.
    if (!error.empty() && !none_yet) {
        WriteText(stderr, "qz-flash: " + error + "\n");
        return ToInt(ExitStatus::BadInput);
    }
    if (none_yet)
        WriteText(stderr, NoneYet(path, request.path.empty()));
    const std::unique_ptr<LogSink> sink = SinkFor(request, stdout);
    JournalEntry entry;
    // After a failed Open the reader is not touched; the loop then ends before its first record.
    while (error.empty() && reader.Next(&entry))
        if (request.filter.Passes(entry.record))
            sink->Take(entry.record);
    sink->End();
    // A reading error is told after End, so what was read before it is still shown, but the status
    // says the input was bad.
    if (error.empty() && !reader.Error().empty()) {
        WriteText(stderr, "qz-flash: " + reader.Error() + "\n");
        return ToInt(ExitStatus::BadInput);
    }
    if (request.summary) // beside the yield: what the factory database has not taken
        PrintRefusedNote(stdout, path, request.json);
    return ToInt(ExitStatus::Success);
}

int ShowLog(const LogRequest &request, const std::vector<AttemptRecord> &records) {
    const std::unique_ptr<LogSink> sink = SinkFor(request, stdout);
    for (const AttemptRecord &record : records)
        if (request.filter.Passes(record))
            sink->Take(record);
    sink->End();
    return ToInt(ExitStatus::Success);
}

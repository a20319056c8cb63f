/*
 * Declares the log command's options and checks what was read into them. AddLogCommand binds the
 * options to fields of the request, which must therefore outlive the parsing; CheckLogRequest
 * belongs after that, and turns the two time texts into the filter's bounds. The results a user
 * may name come from one list, shared by the help text and the check.
 */
#include "tools/flash/cli/log_options.h"

#include "records/exit_status.h"
#include "records/utc_time.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace {

// The results --result takes: every way an attempt ends, a verify's match, and every failure
// at once.
std::vector<std::string> RecordResults() {
    std::vector<std::string> keys = ResultKeys();
    keys.push_back(kVerifiedKey);
    keys.push_back(kFailedFilter);
    return keys;
}

// An option given with an empty value would filter nothing: a slip, refused like a bad value.
const CLI::Validator kNotEmpty(
    [](std::string &value) {
        // CLI11 takes an empty string from a validator as accepted and anything else as the error
        // to show.
        return value.empty() ? std::string("值为空（不筛选时请不要给出此选项）") : std::string();
    },
    "", "not empty");

std::string Joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}

} // namespace

CLI::App *AddLogCommand(CLI::App &app, LogRequest *request) {
    CLI::App *log = app.add_subcommand("log", "the record of every attempt, with the yield");
    log->add_option("--log", request->path, "the journal (default: the user's data folder)")
        ->type_name("FILE");
    log->add_option("--since", request->since_text,
                    "records from this UTC date or time on: 2026-12-01 or 2026-12-01T08:00:00Z")
        ->type_name("DATE")
        ->check(kNotEmpty);
    log->add_option("--until", request->until_text, "records started before this UTC date or time")
        ->type_name("DATE")
        ->check(kNotEmpty);
    log->add_option("--station", request->filter.station, "only this station")
        ->type_name("NAME")
        ->check(kNotEmpty);
    log->add_option("--slot", request->filter.slot,
                    "only this port, as it was named or by its COM name (COM10 for \\\\.\\COM10)")
        ->type_name("S")
        ->check(kNotEmpty);
    // Checked here only for being empty; whether the name is known is left to CheckLogRequest.
    log->add_option("--result", request->filter.result,
                    "only this result (failed: every failure): " + Joined(RecordResults()))
        ->type_name("R")
        ->check(kNotEmpty);
    log->add_flag("--utc", request->utc, "times in UTC (default: this computer's local time)");
    CLI::Option *json = log->add_flag("--json", request->json, "the records as JSON Lines");
    CLI::Option *csv =
        log->add_flag("--csv", request->csv, "the records as CSV (UTF-8 with a byte-order mark)");
    // CLI11 makes an exclusion hold both ways, so the order of the two flags on the command line
    // does not matter.
    json->excludes(csv);
    // Kept apart from --csv alone: --summary and --json may be given together.
    log->add_flag("--summary", request->summary,
                  "the yield per station, slot and image, and the reasons of failures counted")
        ->excludes(csv);
    log->add_option("--factory-db", request->factory_db,
                    "read the factory database (a PostgreSQL URL) instead of a journal")
        ->type_name("URL");
    return log;
}

// Stops at the first fault, in the order since, until, result. The filter's time bounds are set
// only here, so they are not to be read before this has run.
std::string CheckLogRequest(LogRequest *request) {
    // An empty text is no error and leaves the bound as it was.
    if (!request->since_text.empty() && !ParseUtcTime(request->since_text, &request->filter.since))
        return "时间无效：\"" + request->since_text +
               "\" 不是日期（2026-12-01）或 ISO 8601 时间（2026-12-01T08:00:00Z）";
    if (!request->until_text.empty() && !ParseUtcTime(request->until_text, &request->filter.until))
        return "时间无效：\"" + request->until_text +
               "\" 不是日期（2026-12-01）或 ISO 8601 时间（2026-12-01T08:00:00Z）";
    const std::vector<std::string> keys = RecordResults();
    // The match is exact, letter case included.
    if (!request->filter.result.empty() &&
        std::find(keys.begin(), keys.end(), request->filter.result) == keys.end())
        return "未知的结果：" + request->filter.result + "（可选：" + Joined(keys) + "）";
    return "";
}

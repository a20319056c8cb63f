#include "records/reports/log_summary.h"

#include "platform/console/json_lines.h"
#include "platform/console/terminal.h"
#include "records/reports/log_output.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

bool Failed(const AttemptRecord &record) {
    return record.result != kUpgradedKey && record.result != kVerifiedKey;
}

std::string Percent(int part, int whole) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", whole ? 100.0 * part / whole : 0.0);
    return text;
}

} // namespace

LogSummary Summarize(const std::vector<AttemptRecord> &records) {
    LogSummary summary;
    using Group = std::tuple<std::string, std::string, std::string, std::string>;
    std::map<Group, SummaryYield> groups;
    std::map<std::pair<std::string, std::string>, int> failures;
    for (const AttemptRecord &r : records) {
        if (summary.first.empty() || r.started < summary.first)
            summary.first = r.started;
        summary.last = std::max(summary.last, r.started);
        SummaryYield &yield = groups[Group{r.station, r.slot, r.file_sha256, r.file}];
        yield.station = r.station;
        yield.slot = r.slot;
        yield.file_sha256 = r.file_sha256;
        yield.file = r.file;
        yield.attempts += 1;
        yield.upgraded += r.result == kUpgradedKey;
        if (Failed(r))
            ++failures[{r.result, r.reason}];
    }
    for (const auto &group : groups)
        summary.yields.push_back(group.second);
    for (const auto &failure : failures)
        summary.failures.push_back({failure.first.first, failure.first.second, failure.second});
    std::stable_sort(summary.failures.begin(), summary.failures.end(),
                     [](const FailureCount &a, const FailureCount &b) { return a.count > b.count; });
    return summary;
}

void PrintSummary(std::FILE *out, const LogSummary &summary) {
    if (summary.yields.empty()) {
        WriteText(out, "没有记录。\n");
        return;
    }
    WriteText(out, "产出（" + summary.first + " 至 " + summary.last + "）：\n");
    std::vector<std::vector<std::string>> rows = {
        {"工位", "槽位", "镜像 SHA-256", "文件", "升级成功/尝试", "产出"}};
    for (const SummaryYield &y : summary.yields)
        rows.push_back({y.station, y.slot, y.file_sha256.substr(0, 12), y.file,
                        std::to_string(y.upgraded) + "/" + std::to_string(y.attempts),
                        Percent(y.upgraded, y.attempts)});
    PrintColumns(out, rows);
    if (summary.failures.empty())
        return;
    WriteText(out, "\n失败原因：\n");
    rows = {{"次数", "结果", "原因"}};
    for (const FailureCount &f : summary.failures)
        rows.push_back({std::to_string(f.count), f.result, f.reason});
    PrintColumns(out, rows);
}

void PrintSummaryJson(std::FILE *out, const LogSummary &summary) {
    for (const SummaryYield &y : summary.yields)
        WriteJsonLine(out, {{"yield",
                             {{"station", y.station},
                              {"slot", y.slot},
                              {"file_sha256", y.file_sha256},
                              {"file", y.file},
                              {"upgraded", y.upgraded},
                              {"attempts", y.attempts}}}});
    for (const FailureCount &f : summary.failures)
        WriteJsonLine(out, {{"failure", {{"result", f.result}, {"reason", f.reason},
                                         {"count", f.count}}}});
}

/*
 * Turns a stream of attempt records into counts and prints them once the stream ends. SummarySink
 * hands each record to its SummaryCounter, which keeps one entry per station, slot and image and
 * one per failure result and reason. Only End takes the finished LogSummary from it and prints it,
 * as JSON lines or as tables for people, so nothing is written while records still arrive.
 */
#include "records/reports/log_summary.h"

#include "platform/console/json_lines.h"
#include "platform/console/terminal.h"
#include "records/exit_status.h"
#include "records/reports/log_output.h"
#include "records/utc_time.h"

#include <algorithm>

namespace {

// The files' names, without their folders: the table has the image's digest beside them.
std::string FileNames(const std::vector<ImageFile> &files) {
    std::string names;
    for (const ImageFile &file : files)
        names += (names.empty() ? "" : ", ") + FileName(file.file);
    return names;
}

class SummarySink : public LogSink {
public:
    SummarySink(std::FILE *out, bool json, bool local) : out_(out), json_(json), local_(local) {}
    void Take(const AttemptRecord &record) override { counter_.Add(record); }
    void End() override {
        if (json_)
            PrintSummaryJson(out_, counter_.Summary());
        else
            PrintSummary(out_, counter_.Summary(), local_);
    }

private:
    std::FILE *out_;
    bool json_, local_;
    SummaryCounter counter_;
};

} // namespace

void SummaryCounter::Add(const AttemptRecord &r) {
    // An empty first_ means no record yet; it needs this test because "" sorts before every time.
    // For last_ the same order helps: any time is greater than "".
    if (first_.empty() || r.started < first_)
        first_ = r.started;
    last_ = std::max(last_, r.started);
    const std::string &image = r.image_sha256.empty() ? r.file_sha256 : r.image_sha256;
    // Looking up a new group creates it with zero attempts, which is how the next test knows to
    // fill in its names.
    SummaryYield &yield = groups_[Group{r.station, r.slot, image}];
    if (yield.attempts == 0) {
        yield.station = r.station;
        yield.slot = r.slot;
        yield.image_sha256 = image;
    }
    const ImageFile file{r.file, r.file_sha256};
    // Name and digest are compared together, so a file rebuilt under the same name is listed
    // again, while repeated attempts with one file add nothing.
    if (std::find(yield.files.begin(), yield.files.end(), file) == yield.files.end())
        yield.files.push_back(file);
    yield.attempts += 1;
    // An image found already there is an attempt but neither an upgrade nor a failure: one
    // upgraded, one verified and one failed record give 1/3 and a single failure.
    yield.upgraded += r.result == kUpgradedKey;
    if (IsFailure(r))
        ++failures_[{r.result, r.reason}];
}

LogSummary SummaryCounter::Summary() const {
    LogSummary summary;
    summary.first = first_;
    summary.last = last_;
    // The map's key order gives the yields sorted by station, then slot, then image.
    for (const auto &group : groups_)
        summary.yields.push_back(group.second);
    for (const auto &failure : failures_)
        summary.failures.push_back({failure.first.first, failure.first.second, failure.second});
    // Stable, so that failures with equal counts stay in the map's order, by result and then
    // reason, and the same records print the same way each time.
    std::stable_sort(
        summary.failures.begin(), summary.failures.end(),
        [](const FailureCount &a, const FailureCount &b) { return a.count > b.count; });
    return summary;
}

void PrintSummary(std::FILE *out, const LogSummary &summary, bool local) {
    // Without a group there is no first or last time to put in the heading.
    if (summary.yields.empty()) {
        WriteText(out, "没有记录。\n");
        return;
    }
    WriteText(out, "良率（" + ReadableTime(summary.first, local) + " 至 " +
                       ReadableTime(summary.last, local) + "）：\n");
    std::vector<std::vector<std::string>> rows = {
        {"工位", "槽位", "镜像 SHA-256", "文件", "升级成功/尝试", "良率"}};
    // Texts from the records pass through VisibleText before they reach the terminal. The digest
    // is cut to its first 12 characters to keep the table narrow; the JSON has it whole.
    for (const SummaryYield &y : summary.yields)
        rows.push_back({VisibleText(y.station), VisibleText(y.slot),
                        VisibleText(y.image_sha256.substr(0, 12)), VisibleText(FileNames(y.files)),
                        std::to_string(y.upgraded) + "/" + std::to_string(y.attempts),
                        YieldPercent(y.upgraded, y.attempts)});
    PrintColumns(out, rows);
    if (summary.failures.empty())
        return;
    WriteText(out, "\n失败原因：\n");
    rows = {{"次数", "结果", "原因"}};
    for (const FailureCount &f : summary.failures)
        rows.push_back(
            {std::to_string(f.count), VisibleText(ResultWordOf(f.result)), VisibleText(f.reason)});
    PrintColumns(out, rows);
}

void PrintSummaryJson(std::FILE *out, const LogSummary &summary) {
    for (const SummaryYield &y : summary.yields) {
        // Made an array from the start, so that a yield without files would read [] and not null.
        nlohmann::json files = nlohmann::json::array();
        for (const ImageFile &file : y.files)
            files.push_back({{"file", file.file}, {"file_sha256", file.file_sha256}});
        // The counter gives each yield at least one file; the check keeps front() valid for a
        // summary filled in any other way.
        const ImageFile first = y.files.empty() ? ImageFile{} : y.files.front();
        WriteJsonLine(out, {{"yield",
                             {{"station", y.station},
                              {"slot", y.slot},
                              {"image_sha256", y.image_sha256},
                              {"files", files},
                              {"file_sha256", first.file_sha256},
                              {"file", first.file},
                              {"upgraded", y.upgraded},
                              {"attempts", y.attempts}}}});
    }
    for (const FailureCount &f : summary.failures)
        WriteJsonLine(
            out, {{"failure", {{"result", f.result}, {"reason", f.reason}, {"count", f.count}}}});
}

std::unique_ptr<LogSink> MakeSummarySink(std::FILE *out, bool json, bool local) {
    return std::make_unique<SummarySink>(out, json, local);
}

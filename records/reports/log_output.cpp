/*
 * Turns journal records into a lined-up table with success rates per slot, into JSON lines or into
 * CSV. The caller makes one sink, passes each record to Take and calls End once after the last,
 * which writes out what is still held. Text collects in a BufferedOutput and goes to the stream in
 * large pieces; the table also holds back rows so that it can measure their columns first.
 */
#include "records/reports/log_output.h"

#include "platform/console/terminal.h"
#include "platform/console/text_width.h"
#include "records/exit_status.h"
#include "records/journal.h"
#include "records/utc_time.h"

#include <algorithm>
#include <cstdio>

namespace {

// The CSV columns: every field of the record, in the order a person reads them.
const char *const kColumns[] = {
    "attempt",        "started",      "ended",      "station",     "slot",       "port",
    "device_path",    "usb_vid",      "usb_pid",    "usb_serial",  "usb_path",   "model",
    "device_version", "file",         "file_size",  "file_sha256", "file_crc16", "image_size",
    "image_sha256",   "image_format", "block_size", "baud",        "result",     "exit",
    "reason",         "resends",      "seconds",    "tool_version"};

// Rows lined up together: enough to look like one table, few enough to keep memory small.
constexpr size_t kTableBatch = 1000;
// A threshold in bytes, not a cap: the text that crosses it is written whole with the rest.
constexpr size_t kWriteEvery = 64 * 1024;

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f 秒", seconds);
    return text;
}

std::string Device(const AttemptRecord &record) {
    if (record.device_version.empty())
        return record.model;
    return record.model + " " + record.device_version;
}

class TableSink : public LogSink {
public:
    TableSink(std::FILE *out, bool local) : out_(out), local_(local) {
        // The headings are an ordinary first row: they count towards the column widths and the
        // first batch, which is therefore full after 999 records.
        rows_.push_back({local ? "开始（本地时间）" : "开始（UTC）", "槽位", "端口", "结果", "用时",
                         "文件", "设备", "原因"});
    }

    void Take(const AttemptRecord &r) override {
        // The record's free texts go through VisibleText, so a newline or an escape byte in a
        // reason cannot break the row or steer the terminal.
        rows_.push_back({ReadableTime(r.started, local_), VisibleText(r.slot), VisibleText(r.port),
                         VisibleText(ResultWordOf(r.result)), Seconds(r.seconds),
                         VisibleText(FileName(r.file)), VisibleText(Device(r)),
                         VisibleText(r.reason)});
        yields_.Add(r);
        any_ = true;
        if (rows_.size() >= kTableBatch)
            Flush();
    }

    void End() override {
        // rows_ cannot answer this: it holds the headings before any record and is empty right
        // after a full batch. With no record, the headings are not printed at all.
        if (!any_) {
            WriteText(out_, "没有记录。\n");
            return;
        }
        Flush();
        output_.Add("\n良率（升级成功/尝试）：\n");
        // PrintColumns writes straight to out_, so the buffered rows and this heading must go
        // first or they would appear below the rates.
        output_.Flush();
        std::vector<std::vector<std::string>> rows;
        // Yields puts the total last, and the loop labels the last entry as such by its position.
        const std::vector<Yield> all = yields_.Yields();
        for (size_t i = 0; i < all.size(); ++i)
            rows.push_back(
                {"  " + (i + 1 == all.size() ? std::string("合计") : VisibleText(all[i].slot)),
                 std::to_string(all[i].upgraded) + "/" + std::to_string(all[i].attempts),
                 YieldPercent(all[i].upgraded, all[i].attempts)});
        PrintColumns(out_, rows);
    }

private:
    // Lines up the rows in hand with those before: a column only ever grows.
    void Flush() {
        // Printed rows cannot be lined up again, so widths_ outlives the batch; a wider cell in a
        // later batch shifts the columns from that batch on.
        WidenColumns(rows_, &widths_);
        for (const auto &row : rows_)
            output_.Add(ColumnsLine(row, widths_));
        rows_.clear();
    }

    std::FILE *out_;
    bool local_;
    // Built from out_, so it must stay declared after it: members are initialised in the order of
    // declaration.
    BufferedOutput output_{out_};
    std::vector<std::vector<std::string>> rows_;
    std::vector<size_t> widths_;
    YieldCounter yields_;
    bool any_ = false;
};

class JsonSink : public LogSink {
public:
    explicit JsonSink(std::FILE *out) : output_(out) {}
    void Take(const AttemptRecord &record) override { output_.Add(JournalLine(record)); }
    void End() override { output_.Flush(); }

private:
    BufferedOutput output_;
};

class CsvSink : public LogSink {
public:
    // The heading line is queued here, not at the first record, so a log with no records still
    // gives a CSV with its column names.
    explicit CsvSink(std::FILE *out) : output_(out) {
        std::string text = "\xEF\xBB\xBF"; // the byte-order mark a spreadsheet reads UTF-8 by
        for (const char *column : kColumns)
            text += std::string(column == kColumns[0] ? "" : ",") + column;
        output_.Add(text + "\r\n");
    }

    void Take(const AttemptRecord &record) override {
        const nlohmann::json object = ToJson(record);
        std::string text;
        for (const char *column : kColumns) {
            // at() throws for a key that is not there, so every name in kColumns must be one that
            // ToJson writes.
            const nlohmann::json &value = object.at(column);
            text += column == kColumns[0] ? "" : ",";
            // Texts are quoted as needed, null leaves the cell empty, and numbers go in as JSON
            // prints them.
            if (value.is_string())
                text += CsvText(value.get<std::string>());
            else if (!value.is_null())
                text += value.dump();
        }
        output_.Add(text + "\r\n");
    }

    void End() override { output_.Flush(); }

private:
    BufferedOutput output_;
};

} // namespace

std::string YieldPercent(int upgraded, int attempts) {
    if (attempts <= 0)
        return "";
    // Tenths of a percent, cut and not rounded: 2 of 3 gives 666, shown as 66.6%, and 1999 of 2000
    // gives 99.9%, so 100.0% means no failure. The long long factor keeps the product from
    // overflowing an int.
    const long long tenths = 1000LL * upgraded / attempts;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
}

std::string FileName(const std::string &path) {
    // Either separator counts, so a path recorded on Windows is shortened too; a path ending in
    // one gives "".
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void BufferedOutput::Add(const std::string &text) {
    text_ += text;
    if (text_.size() >= kWriteEvery)
        Flush();
}

void BufferedOutput::Flush() {
    if (!text_.empty())
        WriteText(out_, text_);
    text_.clear();
}

void YieldCounter::Add(const AttemptRecord &record) {
    // index_ holds positions in slots_, which stay right when the vector grows. A slot seen before
    // keeps its old position, and slots_ stays in the order slots first appeared.
    auto [at, added] = index_.emplace(record.slot, slots_.size());
    if (added)
        slots_.push_back(Yield{record.slot, 0, 0});
    const bool upgraded = record.result == kUpgradedKey;
    // The addresses are taken after the push_back above, which may move the elements.
    for (Yield *yield : {&slots_[at->second], &all_}) {
        yield->attempts += 1;
        yield->upgraded += upgraded;
    }
}

std::vector<Yield> YieldCounter::Yields() const {
    std::vector<Yield> yields = slots_;
    yields.push_back(all_);
    return yields;
}

void PrintColumns(std::FILE *out, const std::vector<std::vector<std::string>> &rows) {
    WriteText(out, ColumnsText(rows));
}

std::string VisibleText(const std::string &text) {
    std::string shown;
    char escaped[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // 0 at the end of the text, so a lone final 0xC2 is copied as it is.
        const unsigned char next =
            i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // An escape byte comes out as the four characters \x1B, a newline as \x0A.
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) { // U+0080 to U+009F in UTF-8
            std::snprintf(escaped, sizeof escaped, "\\u%04X", next);
            shown += escaped;
            ++i;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

std::string CsvField(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string CsvText(const std::string &text) {
    const bool formula =
        !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos;
    // A spreadsheet may run a cell that starts with one of these characters as a formula; the
    // apostrophe makes it text. It goes in before the quoting, so =A1,B1 becomes "'=A1,B1". Other
    // programs reading the CSV see the apostrophe as part of the value.
    return CsvField(formula ? "'" + text : text);
}

// The sink keeps the pointer, so `out` must stay open until End has returned; the same holds for
// the two below.
std::unique_ptr<LogSink> MakeTableSink(std::FILE *out, bool local) {
    return std::make_unique<TableSink>(out, local);
}

std::unique_ptr<LogSink> MakeJsonSink(std::FILE *out) {
    return std::make_unique<JsonSink>(out);
}

std::unique_ptr<LogSink> MakeCsvSink(std::FILE *out) {
    return std::make_unique<CsvSink>(out);
}

#include "records/reports/log_output.h"

#include "platform/console/terminal.h"
#include "platform/console/text_width.h"
#include "records/journal.h"

#include <algorithm>
#include <cstdio>

namespace {

// The CSV columns: every field of the record, in the order a person reads them.
const char *const kColumns[] = {
    "attempt",    "started",     "ended",      "station",        "slot",         "port",
    "device_path", "usb_vid",    "usb_pid",    "usb_serial",     "usb_path",     "model",
    "device_version", "file",    "file_size",  "file_sha256",    "file_crc16",   "image_size",
    "image_sha256", "image_format", "block_size",
    "baud",       "result",      "exit",       "reason",         "resends",      "seconds",
    "tool_version"};

// "2026-12-16T10:15:45.123Z" as "2026-12-16 10:15:45".
std::string ShortTime(const std::string &iso) {
    std::string text = iso.substr(0, 19);
    if (text.size() > 10 && text[10] == 'T')
        text[10] = ' ';
    return text;
}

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

std::string Percent(const Yield &yield) {
    if (yield.attempts == 0)
        return "";
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", 100.0 * yield.upgraded / yield.attempts);
    return text;
}

} // namespace

void PrintColumns(std::FILE *out, const std::vector<std::vector<std::string>> &rows) {
    std::vector<size_t> widths;
    for (const auto &row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            widths.resize(std::max(widths.size(), row.size()), 0);
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
        }
    for (const auto &row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? PadTo(row[i], widths[i]) + "  " : row[i];
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        WriteText(out, line + "\n");
    }
}

std::vector<Yield> YieldOf(const std::vector<AttemptRecord> &records) {
    std::vector<Yield> yields;
    Yield all;
    for (const AttemptRecord &record : records) {
        auto slot = std::find_if(yields.begin(), yields.end(),
                                 [&](const Yield &y) { return y.slot == record.slot; });
        if (slot == yields.end())
            slot = yields.insert(yields.end(), Yield{record.slot, 0, 0});
        const bool upgraded = record.result == kUpgradedKey;
        for (Yield *yield : {&*slot, &all}) {
            yield->attempts += 1;
            yield->upgraded += upgraded;
        }
    }
    yields.push_back(all);
    return yields;
}

void PrintRecordTable(std::FILE *out, const std::vector<AttemptRecord> &records) {
    if (records.empty()) {
        WriteText(out, "没有记录。\n");
        return;
    }
    std::vector<std::vector<std::string>> rows = {
        {"开始（UTC）", "槽位", "端口", "结果", "用时", "文件", "设备", "原因"}};
    for (const AttemptRecord &r : records)
        rows.push_back({ShortTime(r.started), r.slot, r.port, r.result, Seconds(r.seconds), r.file,
                        Device(r), r.reason});
    PrintColumns(out, rows);

    WriteText(out, "\n产出（升级成功/尝试）：\n");
    std::vector<std::vector<std::string>> yields;
    const std::vector<Yield> all = YieldOf(records);
    for (size_t i = 0; i < all.size(); ++i)
        yields.push_back({"  " + (i + 1 == all.size() ? std::string("合计") : all[i].slot),
                          std::to_string(all[i].upgraded) + "/" + std::to_string(all[i].attempts),
                          Percent(all[i])});
    PrintColumns(out, yields);
}

void PrintRecordsJson(std::FILE *out, const std::vector<AttemptRecord> &records) {
    for (const AttemptRecord &record : records)
        WriteText(out, JournalLine(record));
}

std::string CsvField(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void PrintRecordsCsv(std::FILE *out, const std::vector<AttemptRecord> &records) {
    std::string text = "\xEF\xBB\xBF"; // the byte-order mark a spreadsheet reads UTF-8 by
    for (const char *column : kColumns)
        text += std::string(column == kColumns[0] ? "" : ",") + column;
    text += "\r\n";
    for (const AttemptRecord &record : records) {
        const nlohmann::json object = ToJson(record);
        for (const char *column : kColumns) {
            const nlohmann::json &value = object.at(column);
            const std::string cell =
                value.is_null()     ? ""
                : value.is_string() ? value.get<std::string>()
                                    : value.dump();
            text += (column == kColumns[0] ? "" : ",") + CsvField(cell);
        }
        text += "\r\n";
    }
    WriteText(out, text);
}

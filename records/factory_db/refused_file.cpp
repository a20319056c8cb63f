#include "records/factory_db/refused_file.h"

#include "platform/console/json_lines.h"
#include "platform/console/terminal.h"

std::string RefusedRecordsPath(const std::string &journal_path) {
    return journal_path + ".refused";
}

uint64_t CountRefusedRecords(const std::string &journal_path) {
    std::FILE *file = OpenForReading(RefusedRecordsPath(journal_path));
    if (!file)
        return 0;
    uint64_t lines = 0;
    char chunk[65536];
    char last = '\n';
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0; last = chunk[got - 1])
        for (size_t i = 0; i < got; ++i)
            lines += chunk[i] == '\n';
    std::fclose(file);
    return lines + (last != '\n'); // a last line cut short is kept too
}

std::string RefusedLine(uint64_t refused, const std::string &journal_path) {
    if (refused == 0)
        return "";
    return std::to_string(refused) + " 条记录被工厂数据库拒收，另存于 " +
           RefusedRecordsPath(journal_path);
}

void PrintRefusedNote(std::FILE *out, const std::string &journal_path, bool json) {
    const uint64_t refused = CountRefusedRecords(journal_path);
    if (refused == 0)
        return;
    if (json)
        WriteJsonLine(
            out, {{"refused", {{"count", refused}, {"file", RefusedRecordsPath(journal_path)}}}});
    else
        WriteText(out, "\n" + RefusedLine(refused, journal_path) +
                           "，尚未入库（qz-flash forward 会再试）\n");
}

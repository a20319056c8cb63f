#include "records/reports/log_report.h"

#include "platform/console/terminal.h"
#include "records/exit_status.h"
#include "records/factory_db/refused_file.h"
#include "records/journal.h"
#include "records/reports/log_output.h"
#include "records/reports/log_summary.h"

#include <strings.h>

std::vector<AttemptRecord> FilterRecords(const std::vector<AttemptRecord> &records,
                                         const LogFilter &filter) {
    std::vector<AttemptRecord> passed;
    for (const AttemptRecord &record : records) {
        if (!filter.since.empty() && record.started < filter.since)
            continue;
        if (!filter.until.empty() && record.started >= filter.until)
            continue;
        if (!filter.station.empty() && record.station != filter.station)
            continue;
        if (!filter.slot.empty() && strcasecmp(record.slot.c_str(), filter.slot.c_str()) != 0)
            continue;
        if (!filter.result.empty() && record.result != filter.result)
            continue;
        passed.push_back(record);
    }
    return passed;
}

int RunLog(const LogRequest &request) {
    std::string error;
    const std::string path = request.path.empty() ? DefaultJournalPath() : request.path;
    const std::vector<AttemptRecord> records = ReadJournal(path, &error, stderr);
    if (!error.empty()) {
        WriteText(stderr, "qz-flash: " + error + "\n");
        return ToInt(ExitStatus::BadInput);
    }
    const int status = ShowLog(request, records);
    if (request.summary) // beside the yield: what the factory database has not taken
        PrintRefusedNote(stdout, path, request.json);
    return status;
}

int ShowLog(const LogRequest &request, const std::vector<AttemptRecord> &records) {
    const std::vector<AttemptRecord> shown = FilterRecords(records, request.filter);
    if (request.summary) {
        if (request.json)
            PrintSummaryJson(stdout, Summarize(shown));
        else
            PrintSummary(stdout, Summarize(shown));
        return ToInt(ExitStatus::Success);
    }
    switch (request.Format()) {
    case LogFormat::Json:
        PrintRecordsJson(stdout, shown);
        break;
    case LogFormat::Csv:
        PrintRecordsCsv(stdout, shown);
        break;
    case LogFormat::Table:
        PrintRecordTable(stdout, shown);
        break;
    }
    return ToInt(ExitStatus::Success);
}

/*
 * Builds journal records for port attempts and appends them. A record is filled in three steps:
 * RunRecord sets what the whole run shares, DescribePort adds the port's identity, SetOutcome adds
 * the id, times and result. JournalReport copies the shared part for each finished port and
 * remembers whether every append worked; VerifyRecord runs the same steps for a single attempt and
 * leaves the append to its caller.
 */
#include "tools/flash/gang/journal_report.h"

#include "platform/console/terminal.h"
#include "records/exit_status.h"
#include "records/system_facts.h"
#include "records/utc_time.h"

#include <cctype>
#include <cmath>

namespace {

using Clock = std::chrono::system_clock;

std::string Lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Zero and "" mean unknown and match nothing; otherwise all ports without a COM number would look
// alike. The pointer leads into the catalogue's own list, so it is good only while the catalogue
// lives.
const PortEntry *EntryFor(const PortCatalogue &catalogue, int com, const std::string &device) {
    for (const PortEntry &entry : catalogue.Ports())
        if ((com != 0 && entry.com == com) || (!device.empty() && entry.device == device))
            return &entry;
    return nullptr;
}

} // namespace

AttemptRecord RunRecord(const FlashRequest &request, const FileFacts &file) {
    AttemptRecord record;
    record.station = request.station.empty() ? HostName() : request.station;
    record.model = request.model;
    record.file = file.file;
    record.file_size = file.size;
    record.file_sha256 = file.sha256;
    record.file_crc16 = file.crc16;
    record.image_size = file.image_size;
    record.image_sha256 = file.image_sha256;
    record.image_format = file.image_format;
    record.block_size = request.block_size;
    record.baud = request.baud;
    record.tool_version = ToolVersion();
    return record;
}

void DescribePort(const PortCatalogue &catalogue, const std::string &slot, int com,
                  const std::string &device, AttemptRecord *record) {
    record->slot = slot;
    record->port = com > 0 ? "COM" + std::to_string(com) : "";
    record->device_path = device;
    const PortEntry *entry = EntryFor(catalogue, com, device);
    if (!entry)
        return;
    // The caller's device wins; the catalogue only fills a gap, as when just the COM number was
    // known.
    if (record->device_path.empty())
        record->device_path = entry->device;
    if (entry->usb.present) {
        record->usb_vid = Lower(entry->usb.vid);
        record->usb_pid = Lower(entry->usb.pid);
        record->usb_serial = entry->usb.serial;
    }
    if (!entry->by_path.empty())
        record->usb_path = entry->by_path.front();
}

void SetOutcome(const std::string &result, int exit, const std::string &reason, int resends,
                double seconds, AttemptRecord *record) {
    // The end is the moment of this call and the start is worked back from it, so call this as
    // soon as the attempt is over.
    const Clock::time_point ended = Clock::now();
    // Whole milliseconds here and in `seconds` below, so the two agree: 12.3456 s gives a start
    // 12346 ms before the end and a recorded 12.346.
    const auto took = std::chrono::milliseconds(std::llround(seconds * 1000));
    record->attempt = NewAttemptId();
    record->started = UtcIso8601(ended - took);
    record->ended = UtcIso8601(ended);
    record->result = result;
    record->exit = exit;
    record->reason = reason;
    record->resends = resends;
    record->seconds = std::round(seconds * 1000) / 1000;
}

AttemptRecord VerifyRecord(const FlashRequest &request, const FileFacts &file,
                           const PortTarget &target, const QueryResult &result, double seconds) {
    AttemptRecord record = RunRecord(request, file);
    DescribePort(PortCatalogue(CatalogueRoots::FromEnvironment()), target.spec, target.com,
                 target.device, &record);
    // Success has a key of its own here, since ResultKey would name it as an upgrade's result.
    SetOutcome(result.status == ExitStatus::Success ? kVerifiedKey : ResultKey(result.status),
               ToInt(result.status), result.text, 0, seconds, &record);
    return record;
}

void JournalReport::Finished(const PortView &port) {
    // A fresh copy for each port, so that one port's USB facts never carry over to the next.
    AttemptRecord record = run_;
    DescribePort(catalogue_, port.name, port.com, port.device, &record);
    SetOutcome(ResultKey(port.result), ToInt(port.result), port.reason, port.resends,
               port.seconds, &record);
    // The append stands left of && so that it still runs after an earlier failure; the other way
    // round, one failed record would stop all later ones from being written.
    all_written_ = AppendRecord(journal_, record, errors_) && all_written_;
}

bool AppendRecord(Journal &journal, const AttemptRecord &record, std::FILE *errors) {
    const std::string reason = journal.Append(record);
    if (reason.empty())
        return true;
    WriteText(errors, "qz-flash: " + record.slot + "：" + reason + "\n");
    return false;
}

int StatusAfterJournal(int status, bool all_written) {
    return status == 0 && !all_written ? ToInt(ExitStatus::BadInput) : status;
}

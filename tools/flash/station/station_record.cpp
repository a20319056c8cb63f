/*
 * Fills an attempt's record in stages: StationRecord gives the shared fields, BeginAttempt copies
 * them and adds the attempt's own, and EndAttempt completes that same copy in place.
 */
#include "tools/flash/station/station_record.h"

#include "records/system_facts.h"
#include "records/utc_time.h"
#include "tools/flash/gang/journal_report.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

namespace {

std::string Lower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

AttemptRecord StationRecord(const FlashRequest &request, const FileFacts &file) {
    return RunRecord(request, file);
}

AttemptRecord BeginAttempt(const AttemptRecord &station, const Sighting &sighting) {
    // Works on a copy, so the station's record can serve the next attempt unchanged.
    AttemptRecord record = station;
    record.attempt = NewAttemptId();
    record.started = UtcIso8601(std::chrono::system_clock::now());
    record.slot = sighting.target.spec;
    record.port = sighting.target.com ? "COM" + std::to_string(sighting.target.com) : "";
    record.device_path = sighting.target.device;
    if (sighting.entry.usb.present) {
        // Gives the ids one spelling in the records: 0ABC becomes 0abc.
        record.usb_vid = Lower(sighting.entry.usb.vid);
        record.usb_pid = Lower(sighting.entry.usb.pid);
        record.usb_serial = sighting.entry.usb.serial;
    }
    if (!sighting.entry.by_path.empty())
        record.usb_path = sighting.entry.by_path.front();
    return record;
}

void EndAttempt(ExitStatus result, int exit, const std::string &reason, int resends,
                double seconds, AttemptRecord *record) {
    record->ended = UtcIso8601(std::chrono::system_clock::now());
    record->result = ResultKey(result);
    record->exit = exit;
    record->reason = reason;
    record->resends = resends;
    // Rounds to whole milliseconds: 12.34567 becomes 12346 / 1000, or 12.346.
    record->seconds = std::round(seconds * 1000) / 1000;
}

/*
 * Builds attempt records and appends them to a journal file, one JSON object per line.
 * StationRecord makes the shared part, BeginAttempt copies it for one device, EndAttempt adds the
 * outcome, and StationJournal::Append writes the result. Open must succeed before Append can. Both
 * report failure as a message and success as an empty string.
 */
#include "tools/flash/station_record.h"

#include "res/version.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {


std::string NewAttemptId() {
    std::random_device entropy;
    // The first value is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined. The clock is mixed in so the seed does not rest on random_device alone.
    std::mt19937_64 random((static_cast<uint64_t>(entropy()) << 32) ^ entropy() ^
                           static_cast<uint64_t>(
                               std::chrono::steady_clock::now().time_since_epoch().count()));
    uint8_t bytes[16];
    for (uint8_t &byte : bytes)
        byte = static_cast<uint8_t>(random());
    // Keeps the low four bits and sets the high ones: B7 becomes 47, so the third group starts
    // with 4.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4: random
    // Keeps the low six bits: E5 becomes A5, so the fourth group starts with 8, 9, a or b.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // the RFC 4122 variant
    // 32 hex digits, 4 hyphens and the terminator.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                  bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14],
                  bytes[15]);
    return text;
}

std::string UtcNow() {
    using namespace std::chrono;
    // Read once, so the seconds and the milliseconds belong to the same moment.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const int millis =
        static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0: 124 and 2 print as 2024-03.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

std::string HostName() {
#ifdef _WIN32
    const char *name = std::getenv("COMPUTERNAME");
    return name ? name : "";
#else
    // Zero-filled, with the last byte withheld from the call, so a truncated name still ends in a
    // terminator.
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? name : "";
#endif
}

std::string DefaultJournalPath() {
    namespace fs = std::filesystem;
    const char *data = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    // An empty XDG_DATA_HOME counts as unset; without HOME as well, the journal goes under the
    // current directory.
    const fs::path base = data && *data ? fs::path(data)
                          : home       ? fs::path(home) / ".local/share"
                                       : fs::path(".");
    return (base / "qz-firmware-upgrade" / "journal.jsonl").string();
}

// Writes an empty string as null, so a reader can tell a missing fact from a text.
nlohmann::json Text(const std::string &text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

nlohmann::json RecordJson(const AttemptRecord &r) {
    // Pairs that each begin with a string make the library build an object, not an array. Numbers
    // are written even when 0.
    return {{"attempt", r.attempt},       {"started", r.started},
            {"ended", Text(r.ended)},     {"station", Text(r.station)},
            {"slot", Text(r.slot)},       {"port", Text(r.port)},
            {"device_path", Text(r.device_path)}, {"usb_vid", Text(r.usb_vid)},
            {"usb_pid", Text(r.usb_pid)}, {"usb_serial", Text(r.usb_serial)},
            {"usb_path", Text(r.usb_path)}, {"model", Text(r.model)},
            {"device_version", Text(r.device_version)}, {"file", Text(r.file)},
            {"file_size", r.file_size},   {"file_sha256", Text(r.file_sha256)},
            {"file_crc16", r.file_crc16}, {"block_size", r.block_size},
            {"baud", r.baud},             {"result", Text(r.result)},
            {"exit", r.exit},             {"reason", Text(r.reason)},
            {"resends", r.resends},       {"seconds", r.seconds},
            {"tool_version", Text(r.tool_version)}};
}

} // namespace

AttemptRecord StationRecord(const std::string &station, const std::string &model,
                            const std::string &file, const FirmwareImage &image, uint32_t baud) {
    AttemptRecord record;
    record.station = station.empty() ? HostName() : station;
    record.model = model;
    record.file = file;
    record.file_size = image.length;
    record.file_crc16 = image.Crc();
    record.block_size = image.block_size;
    record.baud = baud;
    record.tool_version = QZ_VERSION_TEXT;
    return record;
}

AttemptRecord BeginAttempt(const AttemptRecord &station, const Sighting &sighting) {
    AttemptRecord record = station;
    record.attempt = NewAttemptId();
    record.started = UtcNow();
    record.slot = sighting.target.spec;
    record.port = sighting.target.com ? "COM" + std::to_string(sighting.target.com) : "";
    record.device_path = sighting.target.device;
    if (sighting.entry.usb.present) {
        record.usb_vid = sighting.entry.usb.vid;
        record.usb_pid = sighting.entry.usb.pid;
        record.usb_serial = sighting.entry.usb.serial;
    }
    if (!sighting.entry.by_path.empty())
        record.usb_path = sighting.entry.by_path.front();
    return record;
}

void EndAttempt(ExitStatus result, int exit, const std::string &reason, int resends,
                double seconds, AttemptRecord *record) {
    record->ended = UtcNow();
    record->result = ResultKey(result);
    record->exit = exit;
    record->reason = reason;
    record->resends = resends;
    record->seconds = seconds;
}

struct StationJournal::File {
    std::FILE *stream = nullptr;
    ~File() {
        if (stream)
            std::fclose(stream);
    }
};

// Defaulted here, where File is a complete type, as destroying the pointer to it requires.
StationJournal::StationJournal() = default;
StationJournal::~StationJournal() = default;

std::string StationJournal::Open(const std::string &path) {
    path_ = path.empty() ? DefaultJournalPath() : path;
    std::error_code error;
    // The error is not looked at: if the directory is missing, fopen fails below and reports it.
    // This overload does not throw for filesystem errors.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
    file_ = std::make_unique<File>();
    // Append mode keeps earlier records, and binary mode keeps Windows from turning the newline
    // into two characters.
    file_->stream = std::fopen(path_.c_str(), "ab");
    if (!file_->stream)
        return "无法写入记录文件 " + path_;
    return "";
}

std::string StationJournal::Append(const AttemptRecord &record) {
    if (!file_ || !file_->stream)
        return "无法写入记录文件 " + path_;
    // An indent of -1 gives a single line, and line breaks inside strings are escaped, so one
    // record stays one line. Invalid UTF-8 is replaced instead of throwing.
    const std::string line =
        RecordJson(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // fflush only hands the bytes to the system; the sync below asks for them to reach the disk.
    // Success needs all of these steps.
    bool written = std::fwrite(line.data(), 1, line.size(), file_->stream) == line.size() &&
                   std::fflush(file_->stream) == 0;
#ifdef _WIN32
    written = written && _commit(_fileno(file_->stream)) == 0;
#else
    written = written && fsync(fileno(file_->stream)) == 0;
#endif
    return written ? "" : "无法写入记录文件 " + path_;
}

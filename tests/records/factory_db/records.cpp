/*
 * Makes attempt records whose varying fields are all computed from one number, so a test can build
 * record n again and compare it with what came back. MakeRecords calls MakeRecord for a run of
 * numbers, AppendJournal turns such records into journal lines, and TempFolder gives the files a
 * place that goes with the object.
 */
#include "tests/records/factory_db/records.h"

#include "records/journal.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace factory_test {

AttemptRecord MakeRecord(int n, const std::string &station) {
    AttemptRecord record;
    char text[64];
    // The number fills the last group in hexadecimal: n = 10 ends in 00000000000a.
    std::snprintf(text, sizeof text, "0f8e4c2a-5b1d-4e7a-9c3b-%012x", n);
    record.attempt = text;
    const std::time_t start = 1797416145 + n; // 2026-12-16T10:15:45Z
    std::tm utc{};
    gmtime_r(&start, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    record.started = std::string(text) + ".123Z";
    // The same second as the start: only the milliseconds, .123 and .987, tell the two times
    // apart.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    record.ended = std::string(text) + ".987Z";
    record.station = station;
    // Four slots in turn: n = 5 gives /dev/ttyUSB1 and COM8.
    record.slot = "/dev/ttyUSB" + std::to_string(n % 4);
    record.port = "COM" + std::to_string(7 + n % 4);
    record.device_path = "/dev/ttyUSB" + std::to_string(n % 4);
    record.usb_vid = "0403";
    record.usb_pid = "6001";
    record.usb_serial = "FT" + std::to_string(1000 + n);
    record.usb_path = "pci-0000:00:14.0-usb-0:" + std::to_string(n % 4) + ":1.0-port0";
    record.model = "QZ-Kite";
    record.device_version = "1.05";
    record.file = "fw-1.06.bin";
    record.file_size = 5000000000ull + n; // past 32 bits
    record.file_sha256 = std::string(64, 'a');
    record.file_crc16 = 0xBEEF;
    record.image_size = 3000000000ull + n; // past 31 bits
    record.image_sha256 = std::string(64, 'c');
    record.image_format = "ihex";
    record.block_size = 2048;
    record.baud = 115200;
    // One record in five fails, the first being n = 4, then 9 and 14.
    const bool failed = n % 5 == 4;
    record.result = failed ? "no-answer" : "upgraded";
    record.exit = failed ? 4 : 0;
    record.reason = failed ? "设备无应答" : "升级完成";
    record.resends = n % 3;
    // The thousandths carry n, so record 3 took 12.503 seconds.
    record.seconds = 12.5 + n / 1000.0;
    record.tool_version = "2.0.0.4";
    return record;
}

std::vector<AttemptRecord> MakeRecords(int count) {
    std::vector<AttemptRecord> records;
    for (int n = 0; n < count; ++n)
        records.push_back(MakeRecord(n));
    return records;
}

void AppendJournal(const std::string &path, const std::vector<AttemptRecord> &records) {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    for (const AttemptRecord &record : records)
        out << JournalLine(record);
}

TempFolder::TempFolder() {
    char pattern[] = "/tmp/qz-forward.XXXXXX";
    // An empty path marks a folder that could not be made, and the destructor then deletes
    // nothing.
    path_ = ::mkdtemp(pattern) ? pattern : "";
}

TempFolder::~TempFolder() {
    if (!path_.empty())
        std::system(("rm -rf " + path_).c_str());
}

} // namespace factory_test

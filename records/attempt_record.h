// One attempt at one device: what a station, or an upgrade or verify run with --log, writes
// down so that a returned unit can be traced to the image it got, when, where and how it
// went. The journal keeps one record a line (JSON Lines); the factory database keeps one row
// a record, with the same field names as its columns.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

struct AttemptRecord {
    std::string attempt;    // a UUID, lower case, 36 characters: the record's key everywhere
    std::string started;    // UTC, ISO 8601 with milliseconds: 2026-12-16T10:15:45.123Z
    std::string ended;      // likewise
    std::string station;    // --station, or the host name
    std::string slot;       // the port as named on the command line
    std::string port;       // its COM name, COM7; "" when it never resolved
    std::string device_path;
    std::string usb_vid;    // four hex digits, lower case; "" when not a USB adapter
    std::string usb_pid;
    std::string usb_serial;
    std::string usb_path;   // the adapter's /dev/serial/by-path name, when there is one
    std::string model;      // as the device named itself ("QZ-Kite"), else as --model gave it
    std::string device_version; // as read before writing ("1.05"); "" when unanswered
    std::string file;       // as named on the command line
    uint64_t file_size = 0;
    std::string file_sha256; // of the file as it is on the disk: 64 hex digits, lower case
    uint16_t file_crc16 = 0; // of the image over its length, as the device computes it
    // The image the device receives, before the last block's zero fill: the same for a .hex
    // and the .bin made from it. image_size 0 is unknown (a record of an older tool).
    uint64_t image_size = 0;
    std::string image_sha256;
    std::string image_format; // "bin", "ihex" or "srec"
    uint16_t block_size = 0;
    uint32_t baud = 0;
    std::string result;     // the key qz-flash uses: upgraded, no-answer, wrong-model, ...
    int exit = 0;           // the exit status that result stands for
    std::string reason;     // the text shown, on one line
    int resends = 0;
    double seconds = 0;
    std::string tool_version;
};

// The result of a verify run whose CRC16 matched (its exit 0): a check, not an upgrade, so
// the yield does not count it.
constexpr char kVerifiedKey[] = "verified";
// The result of an upgrade that went through.
constexpr char kUpgradedKey[] = "upgraded";

// A record as one JSON object: every field by its name; a text field that is "" (and an
// image_size of 0) is written as null (unknown), never left out, so every line has the same
// keys.
nlohmann::json ToJson(const AttemptRecord &record);
// Reads a record back; false (and *record untouched) when an object lacks `attempt` or a
// field has the wrong type. Unknown keys are ignored: a newer tool may write more.
bool FromJson(const nlohmann::json &object, AttemptRecord *record);

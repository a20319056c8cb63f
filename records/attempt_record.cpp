/*
 * Turns an AttemptRecord into a JSON object and back. Text fields are driven by two parallel
 * arrays, member pointers and key names, which both directions walk; the numeric fields are
 * written out by hand in ToJson and again in FromJson, so a new number needs a line in each. Empty
 * text leaves as null and null comes back as empty text, so the round trip loses nothing.
 */
#include "records/attempt_record.h"

#include <limits>

using nlohmann::json;

namespace {

// The text fields, in the order a line shows them.
std::string AttemptRecord::*const kTexts[] = {
    &AttemptRecord::attempt,    &AttemptRecord::started,     &AttemptRecord::ended,
    &AttemptRecord::station,    &AttemptRecord::slot,        &AttemptRecord::port,
    &AttemptRecord::device_path, &AttemptRecord::usb_vid,    &AttemptRecord::usb_pid,
    &AttemptRecord::usb_serial, &AttemptRecord::usb_path,    &AttemptRecord::model,
    &AttemptRecord::device_version, &AttemptRecord::file,    &AttemptRecord::file_sha256,
    &AttemptRecord::result,     &AttemptRecord::reason,      &AttemptRecord::tool_version,
    &AttemptRecord::image_sha256, &AttemptRecord::image_format};
// Entry i is the JSON key of the member at kTexts[i]. A new text field goes at the same position
// in both arrays: the assertion below compares only their lengths, so two swapped entries would
// still compile.
const char *const kTextNames[] = {
    "attempt", "started", "ended",  "station",        "slot", "port",        "device_path",
    "usb_vid", "usb_pid", "usb_serial", "usb_path",   "model", "device_version", "file",
    "file_sha256", "result", "reason", "tool_version", "image_sha256", "image_format"};
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kTextNames / sizeof kTextNames[0]);

json Text(const std::string &text) {
    return text.empty() ? json(nullptr) : json(text);
}

// A text field: absent or null reads as ""; anything but a string is refused.
bool ReadText(const json &object, const char *name, std::string *out) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        out->clear();
        return true;
    }
    if (!it->is_string())
        return false;
    *out = it->get<std::string>();
    return true;
}

// A whole number that must fit `T`; absent or null reads as 0.
template <typename T> bool ReadWhole(const json &object, const char *name, T *out) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        *out = 0;
        return true;
    }
    // This test must come before is_number_integer, which nlohmann also answers with true for
    // unsigned values. The JSON parser stores non-negative integers as unsigned, so ordinary
    // values end here: for a uint16_t, 65535 is taken and 65536 refused.
    if (it->is_number_unsigned()) {
        const uint64_t value = it->get<uint64_t>();
        if (value > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return false;
        *out = static_cast<T>(value);
        return true;
    }
    // Negative values arrive here, as do signed ones put in by code. The upper bound is compared
    // as uint64_t because the maximum of a uint64_t field would become -1 if cast to int64_t.
    if (it->is_number_integer()) {
        const int64_t value = it->get<int64_t>();
        if (value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            (value > 0 && static_cast<uint64_t>(value) >
                              static_cast<uint64_t>(std::numeric_limits<T>::max())))
            return false;
        *out = static_cast<T>(value);
        return true;
    }
    // Strings, booleans and floating-point numbers are refused, even 5.0, rather than being
    // rounded.
    return false;
}

bool ReadNumber(const json &object, const char *name, double *out) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        *out = 0;
        return true;
    }
    // Integers count as numbers too, so "seconds": 3 reads as 3.0.
    if (!it->is_number())
        return false;
    *out = it->get<double>();
    return true;
}

} // namespace

json ToJson(const AttemptRecord &record) {
    json object = json::object();
    for (size_t i = 0; i < sizeof kTexts / sizeof kTexts[0]; ++i)
        object[kTextNames[i]] = Text(record.*kTexts[i]);
    object["file_size"] = record.file_size;
    object["file_crc16"] = record.file_crc16;
    object["image_size"] = record.image_size ? json(record.image_size) : json(nullptr);
    object["block_size"] = record.block_size;
    object["baud"] = record.baud;
    object["exit"] = record.exit;
    object["resends"] = record.resends;
    object["seconds"] = record.seconds;
    return object;
}

bool FromJson(const json &object, AttemptRecord *record) {
    if (!object.is_object())
        return false;
    const auto attempt = object.find("attempt");
    // Checked apart from the loop below, because ReadText accepts an absent, null or empty text
    // and the key must have a value.
    if (attempt == object.end() || !attempt->is_string() || attempt->get<std::string>().empty())
        return false;
    // Filled first and copied out only at the end, so a field refused half-way leaves the caller's
    // record as it was.
    AttemptRecord read;
    bool good = true;
    for (size_t i = 0; i < sizeof kTexts / sizeof kTexts[0]; ++i)
        good = good && ReadText(object, kTextNames[i], &(read.*kTexts[i]));
    good = good && ReadWhole(object, "file_size", &read.file_size) &&
           ReadWhole(object, "file_crc16", &read.file_crc16) &&
           ReadWhole(object, "image_size", &read.image_size) &&
           ReadWhole(object, "block_size", &read.block_size) &&
           ReadWhole(object, "baud", &read.baud) && ReadWhole(object, "exit", &read.exit) &&
           ReadWhole(object, "resends", &read.resends) &&
           ReadNumber(object, "seconds", &read.seconds);
    if (!good)
        return false;
    *record = read;
    return true;
}

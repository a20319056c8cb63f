#include "records/attempt_record.h"

#include "records/record_fields.h"

#include <limits>

using nlohmann::json;

const TextField kTextFields[] = {
    {"attempt", &AttemptRecord::attempt},
    {"started", &AttemptRecord::started},
    {"ended", &AttemptRecord::ended},
    {"station", &AttemptRecord::station},
    {"slot", &AttemptRecord::slot},
    {"port", &AttemptRecord::port},
    {"device_path", &AttemptRecord::device_path},
    {"usb_vid", &AttemptRecord::usb_vid},
    {"usb_pid", &AttemptRecord::usb_pid},
    {"usb_serial", &AttemptRecord::usb_serial},
    {"usb_path", &AttemptRecord::usb_path},
    {"model", &AttemptRecord::model},
    {"device_version", &AttemptRecord::device_version},
    {"file", &AttemptRecord::file},
    {"file_sha256", &AttemptRecord::file_sha256},
    {"result", &AttemptRecord::result},
    {"reason", &AttemptRecord::reason},
    {"tool_version", &AttemptRecord::tool_version},
    {"image_sha256", &AttemptRecord::image_sha256},
    {"image_format", &AttemptRecord::image_format},
};
const size_t kTextFieldCount = sizeof kTextFields / sizeof kTextFields[0];

namespace {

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
    if (it->is_number_unsigned()) {
        const uint64_t value = it->get<uint64_t>();
        if (value > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return false;
        *out = static_cast<T>(value);
        return true;
    }
    if (it->is_number_integer()) {
        const int64_t value = it->get<int64_t>();
        if (value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            (value > 0 && static_cast<uint64_t>(value) >
                              static_cast<uint64_t>(std::numeric_limits<T>::max())))
            return false;
        *out = static_cast<T>(value);
        return true;
    }
    return false;
}

bool ReadNumber(const json &object, const char *name, double *out) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        *out = 0;
        return true;
    }
    if (!it->is_number())
        return false;
    *out = it->get<double>();
    return true;
}

} // namespace

json ToJson(const AttemptRecord &record) {
    json object = json::object();
    for (const TextField &field : kTextFields)
        object[field.name] = Text(record.*field.member);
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
    if (attempt == object.end() || !attempt->is_string() || attempt->get<std::string>().empty())
        return false;
    AttemptRecord read;
    bool good = true;
    for (const TextField &field : kTextFields)
        good = good && ReadText(object, field.name, &(read.*field.member));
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

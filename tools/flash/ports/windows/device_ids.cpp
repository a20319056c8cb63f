#include "tools/flash/ports/windows/device_ids.h"

#include <algorithm>
#include <cctype>

namespace device_ids {

namespace {

std::string Upper(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Four hex digits after `key` ("VID_"); "" when absent.
std::string HexAfter(const std::string &id, const char *key) {
    const std::string upper = Upper(id);
    const size_t at = upper.find(key);
    if (at == std::string::npos || upper.size() < at + 4 + 4)
        return {};
    const std::string digits = upper.substr(at + 4, 4);
    const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
    });
    return hex ? digits : "";
}

} // namespace

UsbDetails UsbIds(const std::string &hardware_id, const std::string &instance_id) {
    UsbDetails usb;
    for (const std::string *id : {&hardware_id, &instance_id}) {
        usb.vid = HexAfter(*id, "VID_");
        usb.pid = HexAfter(*id, "PID_");
        if (!usb.vid.empty() && !usb.pid.empty()) {
            usb.present = true;
            return usb;
        }
    }
    return UsbDetails{};
}

SerialPlace PlaceOfSerial(const std::string &instance_id) {
    return Upper(instance_id).find("&MI_") != std::string::npos ? SerialPlace::Parent
                                                                : SerialPlace::Own;
}

std::string SerialNumber(const std::string &instance_id) {
    // Three parts: the bus, the device's ids, the instance.
    const size_t slash = instance_id.rfind('\\');
    if (slash == std::string::npos || instance_id.find('\\') == slash)
        return {};
    // FTDI's own driver: "FTDIBUS\VID_0403+PID_6001+A12B3CA\0000", the serial number followed
    // by the letter of the chip's channel.
    if (Upper(instance_id).rfind("FTDIBUS\\", 0) == 0) {
        const size_t plus = instance_id.rfind('+', slash);
        if (plus == std::string::npos || slash < plus + 3)
            return {};
        return instance_id.substr(plus + 1, slash - plus - 2);
    }
    // "USB\VID_0403&PID_6001\A12B3C". A device without a serial number gets a part made up by
    // Windows, with '&' in it ("5&1a2b3c4&0&2"), which names the socket, not the device.
    const std::string last = instance_id.substr(slash + 1);
    return last.find('&') == std::string::npos ? last : "";
}

} // namespace device_ids

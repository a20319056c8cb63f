#include "tools/flash/ports/port_forms.h"
#include "tools/flash/station/slot_watch.h"

#include <filesystem>

namespace port_forms {

std::optional<std::string> QuickDevice(const std::string &slot) {
    if (ComNumber(slot) > 0)
        return ComDevice(ComNumber(slot));
    if (slot.find('/') == std::string::npos)
        return std::nullopt; // usb:...: only the catalogue knows the ids
    std::error_code error;
    const std::filesystem::path device = std::filesystem::canonical(slot, error);
    return error ? std::string() : device.string();
}

} // namespace port_forms

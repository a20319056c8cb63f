#include "tools/flash/station/slot_watch.h"

namespace port_forms {

// Whether a COM port is there only the device manager knows.
std::optional<std::string> QuickDevice(const std::string &) {
    return std::nullopt;
}

} // namespace port_forms

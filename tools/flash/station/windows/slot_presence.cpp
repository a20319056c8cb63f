#include "tools/flash/station/slot_watch.h"

namespace port_forms {

// Whether a COM port is there only the device manager knows.
std::optional<std::string> QuickDevice(const std::string &) {
    return std::nullopt;
}

// A COM port is the system's own name for its device: nothing more to tell it by.
void NoteNode(Sighting *) {}

std::optional<bool> StillThere(const Sighting &) {
    return std::nullopt;
}

// The system numbers its COM ports itself, and keeps a device's number.
bool CountedByRule(int) {
    return false;
}

} // namespace port_forms

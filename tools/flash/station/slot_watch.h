// Where each slot's device is now. A slot is a place where devices appear: a COM name, a
// device path that may not exist yet (a hub's physical port under /dev/serial/by-path), or
// usb:VID:PID:SERIAL. The watch looks a few times a second and cheaply: a stat of the node
// where the name tells which node (posix/slot_presence.cpp), the port catalogue only for a
// slot whose device is new or that only the catalogue can find (usb:, and every slot on
// Windows, where the device manager is asked). No port is opened to look.
#pragma once

#include "tools/flash/ports/port_catalogue.h"

#include <optional>
#include <string>
#include <vector>

struct Sighting {
    bool present = false;
    PortTarget target; // the slot resolved: its COM number (0 with a reason when none) and device
    PortEntry entry;   // what the catalogue knows of the device: USB ids, by-path names
};

class SlotWatch {
public:
    explicit SlotWatch(const std::vector<std::string> &slots);

    // Looks at every slot; the result is in the order of the slots.
    const std::vector<Sighting> &Look();

private:
    Sighting Resolve(const std::string &slot, const PortCatalogue &catalogue) const;

    std::vector<std::string> slots_;
    std::vector<Sighting> sightings_;
};

namespace port_forms {
// The device a slot's name leads to, found without the catalogue: "" when nothing is there;
// nullopt when only the catalogue can tell (usb: names; every name on Windows).
std::optional<std::string> QuickDevice(const std::string &slot);
} // namespace port_forms

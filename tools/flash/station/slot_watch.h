// Where each slot's device is now. A slot is a place where devices appear: a COM name, a
// device path that may not exist yet (a hub's physical port under /dev/serial/by-path), or
// usb:VID:PID:SERIAL. The watch looks a few times a second and cheaply: a stat of the node
// where the name tells which node (posix/slot_presence.cpp), the port catalogue only for a
// slot whose device is new or that only the catalogue can find (usb:, and every slot on
// Windows, where the device manager is asked). No port is opened to look.
//
// A slot that holds a device follows that device, not its name: a COM number counted by the
// numbering rule moves to another node when an adapter elsewhere goes, and a usb: pattern
// may match a second adapter plugged in anywhere. Its name leads to the next device only
// once the slot is empty again.
#pragma once

#include "tools/flash/ports/port_catalogue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Sighting {
    bool present = false;
    PortTarget target; // the slot resolved: its COM number (0 with a reason when none) and device
    PortEntry entry;   // what the catalogue knows of the device: USB ids, by-path names
    // Which character device the node was when seen (Linux: its device number and inode), so
    // that another device given the same node later is not taken for this one.
    uint64_t node_number = 0, node_inode = 0;
};

class SlotWatch {
public:
    explicit SlotWatch(const std::vector<std::string> &slots);

    // Looks at every slot; the result is in the order of the slots. `held[i]`: slot i holds
    // the device of its last sighting, which is then only checked for being still there.
    const std::vector<Sighting> &Look(const std::vector<bool> &held = {});

private:
    Sighting Resolve(const std::string &slot, const PortCatalogue &catalogue) const;

    std::vector<std::string> slots_;
    std::vector<Sighting> sightings_;
};

// A warning for a slot named COMn that only the numbering rule leads to (no comN link): its
// number passes to another device when an adapter elsewhere is plugged or unplugged. Names
// the device's by-path link to use instead, when it has one. "" for every other slot.
std::string MovingNumberWarning(const std::string &slot, const PortCatalogue &catalogue);

namespace port_forms {
// The device a slot's name leads to, found without the catalogue: "" when nothing is there;
// nullopt when only the catalogue can tell (usb: names; every name on Windows).
std::optional<std::string> QuickDevice(const std::string &slot);
// Notes which character device the sighting's node is now (nothing to note on Windows).
void NoteNode(Sighting *sighting);
// Whether a held device is still there as the same device; nullopt when only the catalogue
// can tell (Windows: the device manager still lists its COM port).
std::optional<bool> StillThere(const Sighting &held);
// Whether COM`com` is reached only through the numbering rule, no link claiming it.
bool CountedByRule(int com);
} // namespace port_forms

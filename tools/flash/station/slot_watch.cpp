#include "tools/flash/station/slot_watch.h"

#include "tools/flash/ports/port_forms.h"

#include <algorithm>
#include <memory>

namespace {

// The catalogue's entry for a device, found by its node or its COM number.
const PortEntry *EntryOf(const PortTarget &target, const PortCatalogue &catalogue) {
    const std::vector<PortEntry> &ports = catalogue.Ports();
    const auto found = std::find_if(ports.begin(), ports.end(), [&](const PortEntry &entry) {
        return (!entry.device.empty() && entry.device == target.device) ||
               (entry.com != 0 && entry.com == target.com);
    });
    return found == ports.end() ? nullptr : &*found;
}

} // namespace

SlotWatch::SlotWatch(const std::vector<std::string> &slots)
    : slots_(slots), sightings_(slots.size()) {}

Sighting SlotWatch::Resolve(const std::string &slot, const PortCatalogue &catalogue) const {
    Sighting sighting;
    // A name that cannot resolve whatever is plugged in was refused before the station began.
    ResolvePort(slot, catalogue, &sighting.target);
    const PortEntry *entry = EntryOf(sighting.target, catalogue);
    if (entry)
        sighting.entry = *entry;
    // A COM name resolves whether or not its port is there; where no node tells, the port is
    // there when the catalogue lists it.
    sighting.present = !sighting.target.device.empty() &&
                       (entry || port_forms::QuickDevice(slot).has_value());
    return sighting;
}

const std::vector<Sighting> &SlotWatch::Look(const std::vector<bool> &held) {
    std::unique_ptr<PortCatalogue> catalogue; // built once a look, and only when needed
    const auto listed = [&catalogue]() -> const PortCatalogue & {
        if (!catalogue)
            catalogue = std::make_unique<PortCatalogue>(CatalogueRoots::FromEnvironment());
        return *catalogue;
    };
    for (size_t i = 0; i < slots_.size(); ++i) {
        Sighting &sighting = sightings_[i];
        if (i < held.size() && held[i] && sighting.present) {
            const std::optional<bool> there = port_forms::StillThere(sighting);
            sighting.present = there ? *there
                                     : EntryOf(sighting.target, listed()) != nullptr;
            continue;
        }
        const std::optional<std::string> device = port_forms::QuickDevice(slots_[i]);
        if (device && device->empty()) {
            sighting = Sighting{};
            sighting.target.spec = slots_[i];
            continue;
        }
        if (!device || !sighting.present || sighting.target.device != *device)
            sighting = Resolve(slots_[i], listed());
        port_forms::NoteNode(&sighting);
    }
    return sightings_;
}

std::string MovingNumberWarning(const std::string &slot, const PortCatalogue &catalogue) {
    const int com = port_forms::ComNumber(slot);
    if (com <= 0 || !port_forms::CountedByRule(com))
        return "";
    std::string text = "注意：" + slot + " 的编号随其他串口的插拔而变";
    PortTarget target;
    target.com = com;
    target.device = port_forms::ComDevice(com);
    const PortEntry *entry = target.device.empty() ? nullptr : EntryOf(target, catalogue);
    if (entry && !entry->by_path.empty())
        return text + "（现为 " + target.device + "）；请改用 " + entry->by_path.front() +
               " 命名该槽位";
    return text + "；请改用 /dev/serial/by-path/ 下的名称、comN 链接或 usb:VID:PID:SERIAL "
                  "命名该槽位";
}

#include "tools/flash/station/slot_watch.h"

#include <memory>

SlotWatch::SlotWatch(const std::vector<std::string> &slots)
    : slots_(slots), sightings_(slots.size()) {}

Sighting SlotWatch::Resolve(const std::string &slot, const PortCatalogue &catalogue) const {
    Sighting sighting;
    // A name that cannot resolve whatever is plugged in was refused before the station began.
    ResolvePort(slot, catalogue, &sighting.target);
    bool listed = false;
    for (const PortEntry &entry : catalogue.Ports())
        if ((!entry.device.empty() && entry.device == sighting.target.device) ||
            (entry.com != 0 && entry.com == sighting.target.com)) {
            sighting.entry = entry;
            listed = true;
            break;
        }
    // A COM name resolves whether or not its port is there; where no node tells, the port is
    // there when the catalogue lists it.
    sighting.present = !sighting.target.device.empty() &&
                       (listed || port_forms::QuickDevice(slot).has_value());
    return sighting;
}

const std::vector<Sighting> &SlotWatch::Look() {
    std::unique_ptr<PortCatalogue> catalogue; // built once a look, and only when needed
    for (size_t i = 0; i < slots_.size(); ++i) {
        Sighting &sighting = sightings_[i];
        const std::optional<std::string> device = port_forms::QuickDevice(slots_[i]);
        if (device && device->empty()) {
            sighting = Sighting{};
            sighting.target.spec = slots_[i];
            continue;
        }
        if (device && sighting.present && sighting.target.device == *device)
            continue; // the same device as last time
        if (!catalogue)
            catalogue = std::make_unique<PortCatalogue>(CatalogueRoots::FromEnvironment());
        sighting = Resolve(slots_[i], *catalogue);
    }
    return sightings_;
}

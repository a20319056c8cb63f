/*
 * Tells the forwarder of each finished attempt and, at each refresh, passes its counts and its
 * line to the outputs, each only when changed.
 */
#include "tools/flash/station/station_forwarding.h"

void StationForwarding::Finished(const SlotView &, const AttemptRecord &) {
    forwarding_->RecordAppended();
}

void StationForwarding::Refresh(const std::vector<SlotView> &) {
    if (const ForwardingCounts counts = forwarding_->Counts(); !(counts == counted_)) {
        counted_ = counts;
        outputs_.FactoryDbChanged(counts);
    }
    const std::string line = forwarding_->Line();
    if (line == shown_)
        return;
    shown_ = line;
    outputs_.FactoryDb(line);
}

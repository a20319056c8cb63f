#include "tools/flash/station/station_forwarding.h"

void StationForwarding::Finished(const SlotView &, const AttemptRecord &) {
    forwarding_->RecordAppended();
}

void StationForwarding::RecordedLate(const SlotView &, const AttemptRecord &) {
    forwarding_->RecordAppended();
}

void StationForwarding::Refresh(const std::vector<SlotView> &) {
    const std::string line = forwarding_->Line();
    if (line == shown_)
        return;
    shown_ = line;
    outputs_.FactoryDb(line);
}

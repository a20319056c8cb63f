#include "tools/flash/station/station_forwarding.h"

void StationForwarding::Finished(const SlotView &, const AttemptRecord &) {
    forwarding_->RecordAppended();
}

void StationForwarding::RecordedLate(const SlotView &, const AttemptRecord &) {
    forwarding_->RecordAppended();
}

void StationForwarding::Refresh(const std::vector<SlotView> &) {
    const ForwardingView view = forwarding_->View();
    if (!(view == counted_)) {
        counted_ = view;
        outputs_.FactoryDbChanged(view);
    }
    if (view.line == shown_)
        return;
    shown_ = view.line;
    outputs_.FactoryDb(view);
}

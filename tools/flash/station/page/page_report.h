// The page's listener among the station's outputs: it hands each change to the page's state
// (one short lock) and returns; the server's threads do the rest.
#pragma once

#include "tools/flash/station/page/page_state.h"
#include "tools/flash/station/station_output.h"

#include <memory>

class PageReport : public StationReport {
public:
    explicit PageReport(std::shared_ptr<PageState> state) : state_(std::move(state)) {}

    void Ready(const std::vector<SlotView> &slots, const std::string &journal) override {
        state_->Begin(slots, journal);
    }
    void Started(const SlotView &slot) override { state_->Update(slot); }
    void Progressed(const SlotView &slot) override { state_->Update(slot); }
    void Finished(const SlotView &slot, const AttemptRecord &record) override {
        state_->Ended(slot, record.result);
    }
    // A held record counts once it is on the disk, as any other.
    void RecordedLate(const SlotView &slot, const AttemptRecord &record) override {
        state_->Ended(slot, record.result);
    }
    void Left(const SlotView &slot) override { state_->Update(slot); }
    void Refused(const SlotView &slot) override { state_->Update(slot); }
    // Each record the journal could not take counts once; the station holds while any waits.
    void Unrecorded(const SlotView &, const AttemptRecord &, const std::string &reason) override {
        state_->JournalFailed(reason);
    }
    void Held(const std::string &, const AttemptRecord &) override {} // Unrecorded told it
    void Resumed() override { state_->JournalResumed(); }
    void FactoryDbChanged(const ForwardingView &view) override { state_->FactoryDbChanged(view); }
    // Every 100 ms: catches what no event names (a result shown once its record is in).
    void Refresh(const std::vector<SlotView> &slots) override { state_->Update(slots); }
    void Summary(const std::vector<SlotView> &slots, int) override { state_->End(slots); }

private:
    std::shared_ptr<PageState> state_;
};

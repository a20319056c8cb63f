// A station's records on their way to the factory database: each record, once on the disk, is
// handed to the background forwarder, and what the forwarder says (records waiting for an
// unreachable server, or none) goes to the station's outputs when it changes.
#pragma once

#include "records/factory_db/factory_commands.h"
#include "tools/flash/station/station_output.h"

#include <memory>
#include <string>

class StationForwarding : public StationReport {
public:
    StationForwarding(std::unique_ptr<BackgroundForwarding> forwarding, StationReport &outputs)
        : forwarding_(std::move(forwarding)), outputs_(outputs) {}

    void Finished(const SlotView &, const AttemptRecord &) override;
    void Refresh(const std::vector<SlotView> &) override;

    void Ready(const std::vector<SlotView> &, const std::string &) override {}
    void Started(const SlotView &) override {}
    void Progressed(const SlotView &) override {}
    void Left(const SlotView &) override {}
    void Refused(const SlotView &) override {}
    void Held(const std::string &, const AttemptRecord &) override {}
    void Summary(const std::vector<SlotView> &, int) override {}

private:
    std::unique_ptr<BackgroundForwarding> forwarding_;
    StationReport &outputs_;
    std::string shown_; // the line the outputs were last given
    ForwardingCounts counted_;
};

// What the station tells people and programs. For people on a terminal: one line per slot
// (slot, state, percent, device, last result, counts) redrawn in place at most ten times a
// second, and a line per finished attempt written above them. Elsewhere: a line per event.
// --json: one JSON Lines event each, with the attempt's id.
#pragma once

#include "records/attempt_record.h"
#include "records/factory_db/factory_commands.h"
#include "tools/flash/gang/fan_out.h"
#include "tools/flash/station/slot.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

class StationReport {
public:
    virtual ~StationReport() = default;
    // The station is ready: its slots and the journal it writes.
    virtual void Ready(const std::vector<SlotView> &slots, const std::string &journal) = 0;
    // An attempt began at a slot: its port appeared, or its device announced itself.
    virtual void Started(const SlotView &slot) = 0;
    // The device named its model and version, or a block was acknowledged.
    virtual void Progressed(const SlotView &slot) = 0;
    // An attempt ended and its record is on the disk.
    virtual void Finished(const SlotView &slot, const AttemptRecord &record) = 0;
    // An attempt ended but its record could not be written (`reason`): the record is held
    // and tried again until it is on the disk.
    virtual void Unrecorded(const SlotView &, const AttemptRecord &, const std::string &) {}
    // A held record is on the disk at last.
    virtual void RecordedLate(const SlotView &, const AttemptRecord &) {}
    // The device left the slot.
    virtual void Left(const SlotView &slot) = 0;
    // The slot's port is there but cannot be used.
    virtual void Refused(const SlotView &slot) = 0;
    // The journal cannot be written: no new attempt starts until every held record is on the
    // disk. `record` is the first not written.
    virtual void Held(const std::string &reason, const AttemptRecord &record) = 0;
    // Every held record is on the disk: new attempts start again.
    virtual void Resumed() {}
    // Where the records stand on their way to the factory database changed its line: "" once
    // none waits for an unreachable server and none is refused.
    virtual void FactoryDb(const ForwardingView &) {}
    // Anything of where they stand changed: connected or not, records waiting, refused.
    virtual void FactoryDbChanged(const ForwardingView &) {}
    // Called by the loop now and then, to redraw what changed.
    virtual void Refresh(const std::vector<SlotView> &) {}
    // Once at the end.
    virtual void Summary(const std::vector<SlotView> &slots, int exit) = 0;
};

class StationFanOut : public FanOut<StationReport> {
public:
    void Ready(const std::vector<SlotView> &slots, const std::string &journal) override {
        Each(&StationReport::Ready, slots, journal);
    }
    void Started(const SlotView &slot) override { Each(&StationReport::Started, slot); }
    void Progressed(const SlotView &slot) override { Each(&StationReport::Progressed, slot); }
    void Finished(const SlotView &slot, const AttemptRecord &record) override {
        Each(&StationReport::Finished, slot, record);
    }
    void Unrecorded(const SlotView &slot, const AttemptRecord &record,
                    const std::string &reason) override {
        Each(&StationReport::Unrecorded, slot, record, reason);
    }
    void RecordedLate(const SlotView &slot, const AttemptRecord &record) override {
        Each(&StationReport::RecordedLate, slot, record);
    }
    void Left(const SlotView &slot) override { Each(&StationReport::Left, slot); }
    void Refused(const SlotView &slot) override { Each(&StationReport::Refused, slot); }
    void Held(const std::string &reason, const AttemptRecord &record) override {
        Each(&StationReport::Held, reason, record);
    }
    void Resumed() override { Each(&StationReport::Resumed); }
    void FactoryDb(const ForwardingView &view) override { Each(&StationReport::FactoryDb, view); }
    void FactoryDbChanged(const ForwardingView &view) override {
        Each(&StationReport::FactoryDbChanged, view);
    }
    void Refresh(const std::vector<SlotView> &slots) override {
        Each(&StationReport::Refresh, slots);
    }
    void Summary(const std::vector<SlotView> &slots, int exit) override {
        Each(&StationReport::Summary, slots, exit);
    }
};

class StationPeople : public StationReport {
public:
    StationPeople(std::FILE *out, bool terminal) : out_(out), terminal_(terminal) {}

    void Ready(const std::vector<SlotView> &slots, const std::string &journal) override;
    void Started(const SlotView &slot) override;
    void Progressed(const SlotView &slot) override;
    void Finished(const SlotView &slot, const AttemptRecord &record) override;
    void Unrecorded(const SlotView &slot, const AttemptRecord &record,
                    const std::string &reason) override;
    void RecordedLate(const SlotView &slot, const AttemptRecord &record) override;
    void Left(const SlotView &slot) override;
    void Refused(const SlotView &slot) override;
    void Held(const std::string &reason, const AttemptRecord &record) override;
    void Resumed() override;
    void FactoryDb(const ForwardingView &view) override;
    void Refresh(const std::vector<SlotView> &slots) override;
    void Summary(const std::vector<SlotView> &slots, int exit) override;

private:
    // A line for the log above the board (a terminal) or the stream (elsewhere).
    void Line(const std::string &text);
    void Draw(const std::vector<SlotView> &slots);

    std::FILE *out_;
    bool terminal_;
    std::string held_; // why no attempt starts; "" while the journal takes records
    size_t drawn_ = 0;
    bool dirty_ = true;
    std::chrono::steady_clock::time_point last_draw_{};
    std::map<std::string, int> tenths_;
};

class StationJson : public StationReport {
public:
    explicit StationJson(std::FILE *out) : out_(out) {}

    void Ready(const std::vector<SlotView> &slots, const std::string &journal) override;
    void Started(const SlotView &slot) override;
    void Progressed(const SlotView &slot) override;
    void Finished(const SlotView &slot, const AttemptRecord &record) override;
    void Unrecorded(const SlotView &slot, const AttemptRecord &record,
                    const std::string &reason) override;
    void RecordedLate(const SlotView &slot, const AttemptRecord &record) override;
    void Left(const SlotView &slot) override;
    void Refused(const SlotView &slot) override;
    void Held(const std::string &reason, const AttemptRecord &record) override;
    void Resumed() override;
    void FactoryDb(const ForwardingView &view) override;
    void Summary(const std::vector<SlotView> &slots, int exit) override;

private:
    std::FILE *out_;
    std::map<std::string, int> tenths_;
    std::map<std::string, bool> named_; // the device's model told for this attempt
};

// A slot's state in words: 等待设备, 升级中 42%, 已结束：成功，请取下设备, ...
std::string SlotStateText(const SlotView &slot);
// A slot's line on the board, its name padded to `name_columns` and a space after it always.
std::string SlotLine(const SlotView &slot, const std::string &held, size_t name_columns = 12);

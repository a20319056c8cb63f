/*
 * Runs every slot of a station on one thread until a signal comes. Each pass waits, checks for a
 * signal, gives the slots their bytes, ticks them and looks for devices when those are due, and
 * last turns what changed into reports and journal records. Slots, their last told states and the
 * watch's sightings are matched by index, so the watch must be built over the same names in the
 * same order.
 */
#include "tools/flash/station/station_loop.h"

#include "protocol/crc16.h"
#include "tools/flash/gang/stop_signals.h"

#include <algorithm>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr auto kMaxLag = std::chrono::milliseconds(100);
// How often the slots are looked at: a device is seen within this of its appearing.
constexpr auto kLookEvery = std::chrono::milliseconds(200);
constexpr auto kRefresh = std::chrono::milliseconds(100);

const char kInterrupted[] = "已中断：串口已关闭，未通知设备采用不完整的固件";

// Absent devices never match, and neither an empty path nor COM number 0 counts as equal;
// otherwise slots with nothing known would seem to share a port.
bool SameDevice(const Sighting &a, const Sighting &b) {
    return a.present && b.present &&
           ((!a.target.device.empty() && a.target.device == b.target.device) ||
            (a.target.com != 0 && a.target.com == b.target.com));
}

// The slot named before this one, or holding its device already, that leads to its device.
std::string SameAs(size_t index, const std::vector<Sighting> &sightings,
                   const std::vector<std::unique_ptr<Slot>> &slots) {
    // A later slot counts only once it is not Empty. If slots 0 and 1 both lead to COM5 and both
    // are empty, slot 1 gets slot 0's name while slot 0 gets "", so only one of them is told of a
    // clash.
    for (size_t other = 0; other < sightings.size(); ++other)
        if (other != index && SameDevice(sightings[index], sightings[other]) &&
            (other < index || slots[other]->View().state != SlotState::Empty))
            return slots[other]->View().name;
    return "";
}

bool AnyPortOpen(const std::vector<std::unique_ptr<Slot>> &slots) {
    return std::any_of(slots.begin(), slots.end(), [](const auto &slot) {
        return slot->View().state != SlotState::Empty && slot->View().state != SlotState::Refused;
    });
}

std::vector<SlotView> Views(const std::vector<std::unique_ptr<Slot>> &slots) {
    std::vector<SlotView> views;
    for (const auto &slot : slots)
        views.push_back(slot->View());
    return views;
}

class Station {
public:
    Station(const StationSettings &settings, const FirmwareImage &image, SlotWatch &watch,
            Journal &journal, StationReport &report)
        : watch_(watch), journal_(journal), report_(report), signals_(waker_) {
        for (const std::string &name : settings.slots) {
            slots_.push_back(
                std::make_unique<Slot>(name, image, settings.slot, waker_));
            slots_.back()->SetStationRecord(settings.record);
            last_.push_back(SlotState::Empty);
        }
    }

    int Run();

private:
    void Look();
    void Tell();
    void Record(Slot &slot);
    void StopAll(int exit);

    // Declared before signals_ and slots_, which are given it, so that it is built before them and
    // destroyed after them.
    Waker waker_;
    SlotWatch &watch_;
    Journal &journal_;
    StationReport &report_;
    StopSignals signals_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<SlotState> last_;
    bool held_ = false;
    bool cut_short_ = false;
    int stop_signal_ = 0;
};

void Station::Look() {
    std::vector<bool> held;
    for (const auto &slot : slots_)
        held.push_back(slot->Holds());
    const std::vector<Sighting> &sightings = watch_.Look(held);
    // SameAs reads the states as the earlier See calls of this same loop left them, so the order
    // of the slots matters here.
    for (size_t i = 0; i < slots_.size(); ++i)
        slots_[i]->See(sightings[i], !held_, SameAs(i, sightings, slots_));
}

void Station::Record(Slot &slot) {
    // The record belongs to the slot's ending, so every use of it comes before slot.Recorded().
    const AttemptRecord &record = *slot.Ending();
    if (record.result == ResultKey(ExitStatus::Interrupted))
        cut_short_ = true;
    if (!held_) {
        const std::string failure = journal_.Append(record);
        if (failure.empty()) {
            report_.Finished(slot.View(), record);
            slot.Recorded();
            return;
        }
        held_ = true;
        report_.Held(failure, record);
    }
    report_.Finished(slot.View(), record);
    slot.Recorded();
}

// Tells the outputs what changed at each slot since the last time.
void Station::Tell() {
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot &slot = *slots_[i];
        // The order within a slot is the order of its events: the start, then the result, then the
        // device's leaving, even when all are found in one pass.
        if (!slot.TakeStarted().empty())
            report_.Started(slot.View());
        const bool changed = slot.TakeChanged();
        if (slot.Ending())
            Record(slot);
        // Read after Record, which calls slot.Recorded(), so the reports below go by the state the
        // slot has once its ending is dealt with.
        const SlotState now = slot.View().state;
        if (changed && (now == SlotState::Asking || now == SlotState::Writing))
            report_.Progressed(slot.View());
        // A slot going from Refused to Empty is not told as a device leaving.
        if (now == SlotState::Empty && last_[i] != SlotState::Empty &&
            last_[i] != SlotState::Refused)
            report_.Left(slot.View());
        if (now == SlotState::Refused && last_[i] != SlotState::Refused)
            report_.Refused(slot.View());
        last_[i] = now;
    }
}

void Station::StopAll(int exit) {
    for (auto &slot : slots_)
        slot->Stop(exit, kInterrupted);
    // The loop ends right after this, so it is the last chance to record the attempts just stopped
    // and to set cut_short_ before the exit status is worked out.
    Tell();
}

int Station::Run() {
    report_.Ready(Views(slots_), journal_.Path());
    auto next_tick = Clock::now() + kTick;
    auto next_look = Clock::now();
    auto next_refresh = Clock::now();
    for (;;) {
        // With every port closed only the looks wake the loop: an idle station costs nothing.
        waker_.WaitUntil(AnyPortOpen(slots_) ? std::min(next_tick, next_look) : next_look);
        // Checked before the slots get any bytes, so that a stop is not delayed by another pass of
        // work.
        if (signals_.Raised()) {
            stop_signal_ = signals_.Signal();
            StopAll(128 + stop_signal_);
            break;
        }
        for (auto &slot : slots_)
            slot->Receive(false, !held_);
        const auto now = Clock::now();
        if (now >= next_tick) {
            for (auto &slot : slots_) {
                slot->Receive(true, !held_);
                slot->Tick();
            }
            // Stepping from the planned time makes up short delays, one tick a pass. With a tick
            // due at 1000 ms and now 1050, the next is 1010, already due; with now 1150 the lag is
            // 140, over kMaxLag, so it becomes 1160. This also spares a burst of old ticks after
            // an idle wait.
            next_tick += kTick;
            if (now - next_tick > kMaxLag)
                next_tick = now + kTick;
        }
        if (now >= next_look) {
            Look();
            // Counted from now, not from the planned time: a late look is not made up for by extra
            // ones.
            next_look = now + kLookEvery;
        }
        Tell();
        // Checked only when something wakes the loop, so with every port closed a refresh may wait
        // for the next look.
        if (now >= next_refresh) {
            report_.Refresh(Views(slots_));
            next_refresh = now + kRefresh;
        }
    }
    // A cut-short attempt outranks a held journal: SIGINT (2) gives 130 and SIGTERM (15) gives
    // 143. The signal's number is known here, since a signal is the only way out of the loop.
    const int exit = cut_short_ ? 128 + stop_signal_ : held_ ? ToInt(ExitStatus::BadInput) : 0;
    report_.Summary(Views(slots_), exit);
    return exit;
}

} // namespace

std::string SlotsNamedTwice(const std::vector<std::string> &slots,
                            const std::vector<Sighting> &sightings) {
    // Compares each pair once and names the earlier slot first. Both lists must be in the same
    // order, as the sightings' indices pick the names.
    for (size_t i = 0; i < sightings.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (SameDevice(sightings[i], sightings[j]))
                return "端口重复：" + slots[j] + " 与 " + slots[i] + " 是同一个串口";
    return "";
}

int RunStation(const StationSettings &settings, const FirmwareImage &image, SlotWatch &watch,
               Journal &journal, StationReport &report) {
    Station station(settings, image, watch, journal, report);
    return station.Run();
}

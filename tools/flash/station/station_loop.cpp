#include "tools/flash/station/station_loop.h"

#include "platform/console/terminal.h"
#include "protocol/crc16.h"
#include "records/journal_writer.h"
#include "tools/flash/gang/stop_signals.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr auto kMaxLag = std::chrono::milliseconds(100);
// How often the slots are looked at: a device is seen within this of its appearing.
constexpr auto kLookEvery = std::chrono::milliseconds(200);
constexpr auto kRefresh = std::chrono::milliseconds(100);

const char kInterrupted[] = "已中断：串口已关闭，未通知设备采用不完整的固件";

bool SameDevice(const Sighting &a, const Sighting &b) {
    return a.present && b.present &&
           ((!a.target.device.empty() && a.target.device == b.target.device) ||
            (a.target.com != 0 && a.target.com == b.target.com));
}

// The slot named before this one, or holding its device already, that leads to its device.
std::string SameAs(size_t index, const std::vector<Sighting> &sightings,
                   const std::vector<std::unique_ptr<Slot>> &slots) {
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

// Records the journal never took, one JSON line each after a line saying what they are: a
// supervisor's log keeps them, and they can be appended to the journal as they stand.
void SpillMissing(const std::vector<AttemptRecord> &missing, const std::string &journal) {
    if (missing.empty())
        return;
    WriteText(stderr, "qz-flash: " + std::to_string(missing.size()) + " 条记录未能写入记录文件 " +
                          journal + "，其 JSON 行如下：\n");
    for (const AttemptRecord &record : missing)
        WriteText(stderr, JournalLine(record));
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
        : watch_(watch), report_(report), signals_(waker_),
          writer_(journal, [this] { waker_.Wake(); }), journal_path_(journal.Path()) {
        for (const std::string &name : settings.slots) {
            slots_.push_back(
                std::make_unique<Slot>(name, image, settings.slot, waker_));
            slots_.back()->SetStationRecord(settings.record);
            last_.push_back(SlotState::Empty);
            writing_.emplace_back();
        }
    }

    int Run();

private:
    void Look();
    void Tell();
    void HandOver(size_t index);
    void TakeNews();
    void StopAll(int exit);
    bool Held() const { return !held_.empty(); }

    Waker waker_;
    SlotWatch &watch_;
    StationReport &report_;
    StopSignals signals_;
    JournalWriter writer_;
    std::string journal_path_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<SlotState> last_;
    // Per slot: the id of its attempt whose record is with the writer, "" for none.
    std::vector<std::string> writing_;
    // Records that could not be written yet: no new attempt starts while there are any.
    std::set<std::string> held_;
    bool cut_short_ = false;
    int stop_signal_ = 0;
};

void Station::Look() {
    std::vector<bool> held;
    for (const auto &slot : slots_)
        held.push_back(slot->Holds());
    const std::vector<Sighting> &sightings = watch_.Look(held);
    for (size_t i = 0; i < slots_.size(); ++i)
        slots_[i]->See(sightings[i], !Held(), SameAs(i, sightings, slots_));
}

// An ended attempt's record goes to the writer once; the slot stays in `recording` until the
// record is on the disk.
void Station::HandOver(size_t index) {
    const AttemptRecord *record = slots_[index]->Ending();
    if (!record || writing_[index] == record->attempt)
        return;
    if (record->result == ResultKey(ExitStatus::Interrupted))
        cut_short_ = true;
    writing_[index] = record->attempt;
    writer_.Append(*record);
}

// What the writer did with the records: each slot whose record is on the disk goes on; one
// whose record could not be written says so, and the station takes no new attempt until
// every held record is written.
void Station::TakeNews() {
    for (const JournalNews &news : writer_.TakeNews()) {
        const auto writing = std::find(writing_.begin(), writing_.end(), news.attempt);
        if (writing == writing_.end())
            continue;
        Slot &at = *slots_[static_cast<size_t>(writing - writing_.begin())];
        if (!at.Ending())
            continue; // a slot leaves `recording` only by its record's news
        const AttemptRecord &record = *at.Ending();
        if (!news.failure.empty()) {
            report_.Unrecorded(at.View(), record, news.failure);
            if (!Held())
                report_.Held(news.failure, record);
            held_.insert(news.attempt);
            continue;
        }
        if (held_.erase(news.attempt)) {
            report_.RecordedLate(at.View(), record);
            if (!Held())
                report_.Resumed();
        } else {
            report_.Finished(at.View(), record);
        }
        writing->clear();
        at.Recorded();
    }
}

// Tells the outputs what changed at each slot since the last time.
void Station::Tell() {
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot &slot = *slots_[i];
        if (!slot.TakeStarted().empty())
            report_.Started(slot.View());
        const bool changed = slot.TakeChanged();
        HandOver(i);
        const SlotState now = slot.View().state;
        if (changed && (now == SlotState::Asking || now == SlotState::Writing))
            report_.Progressed(slot.View());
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
    Tell();
}

int Station::Run() {
    report_.Ready(Views(slots_), journal_path_);
    auto next_tick = Clock::now() + kTick;
    auto next_look = Clock::now();
    auto next_refresh = Clock::now();
    for (;;) {
        // With every port closed only the looks wake the loop: an idle station costs nothing.
        waker_.WaitUntil(AnyPortOpen(slots_) ? std::min(next_tick, next_look) : next_look);
        if (signals_.Raised()) {
            stop_signal_ = signals_.Signal();
            StopAll(128 + stop_signal_);
            break;
        }
        for (auto &slot : slots_)
            slot->Receive(false, !Held());
        const auto now = Clock::now();
        if (now >= next_tick) {
            for (auto &slot : slots_) {
                slot->Receive(true, !Held());
                slot->Tick();
            }
            next_tick += kTick;
            if (now - next_tick > kMaxLag)
                next_tick = now + kTick;
        }
        if (now >= next_look) {
            Look();
            next_look = now + kLookEvery;
        }
        TakeNews();
        Tell();
        if (now >= next_refresh) {
            report_.Refresh(Views(slots_));
            next_refresh = now + kRefresh;
        }
    }
    // The records in hand get their last try; what is still not on the disk goes to stderr
    // as the journal's own lines, so that no record exists only in this process's memory.
    const std::vector<AttemptRecord> missing = writer_.Finish();
    TakeNews();
    SpillMissing(missing, journal_path_);
    const int exit = cut_short_            ? 128 + stop_signal_
                     : !missing.empty()    ? ToInt(ExitStatus::BadInput)
                                           : 0;
    report_.Summary(Views(slots_), exit);
    return exit;
}

} // namespace

std::string SlotsNamedTwice(const std::vector<std::string> &slots,
                            const std::vector<Sighting> &sightings) {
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

// What the page shows, as the station last told it: the station's facts, each slot's tile
// with its counts by result, the factory database's and the journal's state. The station's
// loop writes it, each change under one short lock and nothing else (it never waits on a
// client); the server's threads read it and wait for its changes.
#pragma once

#include "records/attempt_record.h"
#include "tools/flash/station/slot.h"
#include "tools/flash/station/station_output.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What stays put while the station runs.
struct PageFacts {
    AttemptRecord station; // the station's name, the image's facts, the model and rate
    std::chrono::system_clock::time_point started;
};

struct SlotTile {
    size_t index = 0; // its place on the command line, and on the page
    SlotView view;
    std::map<std::string, uint64_t> results; // attempts ended here, by the record's result
    uint64_t version = 0;                    // the state's version when it last changed
};

struct PageSnapshot {
    PageFacts facts;
    std::string journal;
    std::vector<SlotTile> slots;
    ForwardingView factory;   // its address "" while the station forwards to none
    std::string factory_line; // what the station's line says of the database; "" when all is in
    uint64_t journal_failures = 0;
    std::string held; // why no attempt starts; "" while the journal takes records
    bool ended = false;
    uint64_t version = 0;        // of the whole
    uint64_t header_version = 0; // when the station's own part last changed
    uint64_t slots_version = 0;  // when the slots were laid out (the station ready)
};

class PageState {
public:
    explicit PageState(PageFacts facts);

    // The station's loop: each call one short lock.
    void Begin(const std::vector<SlotView> &slots, const std::string &journal);
    void Update(const SlotView &slot);
    void Update(const std::vector<SlotView> &slots);
    // An attempt's record is on the disk (on time or late): counted by its result.
    void Ended(const SlotView &slot, const std::string &result);
    void JournalFailed(const std::string &reason);
    // Every held record is on the disk: the station takes attempts again.
    void JournalResumed();
    void FactoryDbChanged(const ForwardingView &state);
    void End(const std::vector<SlotView> &slots);

    // The server's threads.
    PageSnapshot Read() const;
    // Only what changed after `seen`: the slots whose version is newer (the rest left out of
    // `slots`), the station's part always.
    PageSnapshot ReadSince(uint64_t seen) const;
    // Waits until the version passes `seen`, the page closes, or `until`; false once closed.
    bool WaitForChange(uint64_t seen, std::chrono::steady_clock::time_point until) const;
    // Ends every wait, for good: the page is going. Each feed then sends what it has not
    // sent yet (the station's end) and ends; this waits for them, up to `limit`.
    void Close(std::chrono::milliseconds limit = std::chrono::milliseconds(500));

    // A feed follows the state until it ends (or its client goes).
    void FeedOpened();
    void FeedEnded();

private:
    // Under the lock: a slot by its name, or nullptr.
    SlotTile *Find(const std::string &name);
    // Under the lock: the slot's view, its version moved on only when it differs.
    void Replace(const SlotView &slot);
    void Changed(SlotTile *tile);
    void HeaderChanged();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    PageSnapshot state_;
    bool closed_ = false;
    int feeds_ = 0; // feeds that have not ended yet
};

/*
 * Holds the one state that the station's loop writes and the feeds read, under a single mutex.
 * Each change takes the next version number, stamps it on the tile or header it touched and wakes
 * the waiters. A feed remembers the last version it sent, sleeps in WaitForChange and then asks
 * ReadSince for what is newer. Close wakes them all and waits for the open feeds to end.
 */
#include "tools/flash/station/page/page_state.h"

#include <tuple>

namespace {

// The name is not compared, as Find has already matched it. A field missing from this list can
// change without Replace noticing, so a new one that the page shows must be added.
bool SameView(const SlotView &a, const SlotView &b) {
    const auto fields = [](const SlotView &v) {
        return std::tie(v.state, v.com, v.device, v.attempt, v.model, v.version, v.done, v.count,
                        v.present, v.waiting, v.ended, v.result, v.exit, v.reason, v.refusal,
                        v.resends, v.seconds, v.attempts, v.upgraded, v.failed);
    };
    return fields(a) == fields(b);
}

} // namespace

PageState::PageState(PageFacts facts) {
    state_.facts = std::move(facts);
}

// The pointer is into the vector, so it lasts only until Begin lays the slots out again.
SlotTile *PageState::Find(const std::string &name) {
    for (SlotTile &tile : state_.slots)
        if (tile.view.name == name)
            return &tile;
    return nullptr;
}

// Raised first, then stamped: at version 7 both become 8, so a feed that has seen 7 gets this
// tile.
void PageState::Changed(SlotTile *tile) {
    tile->version = ++state_.version;
    changed_.notify_all();
}

void PageState::HeaderChanged() {
    state_.header_version = ++state_.version;
    changed_.notify_all();
}

void PageState::Begin(const std::vector<SlotView> &slots, const std::string &journal) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.journal = journal;
    state_.slots.clear();
    for (const SlotView &view : slots)
        state_.slots.push_back({state_.slots.size(), view, {}, 0});
    // The +1 is the number HeaderChanged is about to assign, so it must come last: from version 4,
    // tiles, layout and header all get 5.
    for (SlotTile &tile : state_.slots)
        tile.version = state_.version + 1;
    state_.slots_version = state_.version + 1;
    HeaderChanged();
}

void PageState::Update(const SlotView &slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    Replace(slot);
}

void PageState::Update(const std::vector<SlotView> &slots) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const SlotView &slot : slots)
        Replace(slot);
}

// An unknown name or an equal view leaves the version alone, so the regular refresh wakes no feed
// for nothing.
void PageState::Replace(const SlotView &slot) {
    SlotTile *tile = Find(slot.name);
    if (!tile || SameView(tile->view, slot))
        return;
    tile->view = slot;
    Changed(tile);
}

void PageState::Ended(const SlotView &slot, const std::string &result) {
    std::lock_guard<std::mutex> lock(mutex_);
    SlotTile *tile = Find(slot.name);
    if (!tile)
        return;
    // No comparison here: the count has changed even if the view has not.
    tile->view = slot;
    ++tile->results[result];
    Changed(tile);
}

void PageState::JournalFailed(const std::string &reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++state_.journal_failures;
    state_.held = reason;
    HeaderChanged();
}

void PageState::JournalResumed() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the reason is cleared; the failure count stays, as a counter must not fall.
    state_.held.clear();
    HeaderChanged();
}

void PageState::FactoryDbChanged(const ForwardingView &view) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.factory = view;
    state_.factory_line = view.line;
    HeaderChanged();
}

void PageState::End(const std::vector<SlotView> &slots) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const SlotView &view : slots)
        if (SlotTile *tile = Find(view.name))
            tile->view = view;
    // Every tile is stamped, changed or not, with the version HeaderChanged assigns below, so the
    // final views and the end reach a feed together.
    for (SlotTile &tile : state_.slots)
        tile.version = state_.version + 1;
    state_.ended = true;
    HeaderChanged();
}

PageSnapshot PageState::Read() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

PageSnapshot PageState::ReadSince(uint64_t seen) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied field by field to spare the unchanged tiles, so a new field of PageSnapshot needs its
    // line here too. With `seen` 5, a tile at 6 is included and one at 5 is not.
    PageSnapshot changes;
    changes.facts = state_.facts;
    changes.journal = state_.journal;
    changes.factory = state_.factory;
    changes.factory_line = state_.factory_line;
    changes.journal_failures = state_.journal_failures;
    changes.held = state_.held;
    changes.ended = state_.ended;
    changes.version = state_.version;
    changes.header_version = state_.header_version;
    changes.slots_version = state_.slots_version;
    for (const SlotTile &tile : state_.slots)
        if (tile.version > seen)
            changes.slots.push_back(tile);
    return changes;
}

bool PageState::WaitForChange(uint64_t seen, std::chrono::steady_clock::time_point until) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping, so a change made earlier is not missed. A timeout
    // returns true; false can come with unread changes, so the caller still has to read them.
    changed_.wait_until(lock, until, [&] { return closed_ || state_.version > seen; });
    return !closed_;
}

void PageState::Close(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
    // Waiting releases the mutex, which lets feeds read the last changes and call FeedEnded. Past
    // the limit it returns with feeds still open.
    changed_.wait_for(lock, limit, [&] { return feeds_ == 0; });
}

void PageState::FeedOpened() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++feeds_;
}

// Must be called exactly once for each FeedOpened, or the count Close waits on never settles at
// zero.
void PageState::FeedEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    --feeds_;
    changed_.notify_all();
}

#include "records/factory_db/forwarder.h"

#include "records/factory_db/factory_link.h"
#include "records/factory_db/forward_place.h"
#include "records/factory_db/journal_lines.h"
#include "records/journal.h"

#include <algorithm>
#include <cmath>
#include <fstream>

std::string WaitingLine(const ForwarderState &state) {
    if (state.connected || state.last_error.empty() || state.waiting == 0)
        return "";
    return "工厂数据库不可达，" + std::to_string(state.waiting) + " 条记录待上传";
}

Forwarder::Forwarder(ForwarderSettings settings)
    : settings_(std::move(settings)), place_(ReadForwardPlace(settings_.journal)),
      counted_end_(place_) {
    Recount();
}

Forwarder::~Forwarder() {
    Stop();
}

void Forwarder::Start() {
    if (!thread_.joinable())
        thread_ = std::thread(&Forwarder::Run, this);
}

void Forwarder::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Forwarder::Notify() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notified_ = true;
    }
    wake_.notify_all();
}

ForwarderState Forwarder::State() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

void Forwarder::Run() {
    double retry_s = settings_.first_retry_s;
    for (;;) {
        const Pass pass = ForwardAll(settings_.connect_timeout_s, Clock::time_point::max());
        bool going;
        if (pass == Pass::AllIn) {
            retry_s = settings_.first_retry_s;
            going = Pause(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(settings_.look_s)),
                          true);
        } else {
            going = Pause(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(retry_s)),
                          false);
            retry_s = std::min(retry_s * 2, settings_.last_retry_s);
        }
        if (!going)
            return;
    }
}

bool Forwarder::ForwardWaiting(double bound_s) {
    const Clock::time_point deadline =
        Clock::now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bound_s));
    const int timeout_s = static_cast<int>(std::ceil(std::min(
        bound_s, static_cast<double>(settings_.connect_timeout_s))));
    double retry_s = settings_.first_retry_s;
    for (;;) {
        const Pass pass = ForwardAll(timeout_s, deadline);
        if (pass == Pass::AllIn)
            return true;
        const Clock::time_point retry_at =
            Clock::now() +
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(retry_s));
        if (pass == Pass::OutOfTime || retry_at >= deadline)
            return false;
        if (!Pause(retry_at, false))
            return false;
        retry_s = std::min(retry_s * 2, settings_.last_retry_s);
    }
}

Forwarder::Pass Forwarder::ForwardAll(int timeout_s, Clock::time_point deadline) {
    if (!link_ || !link_->Connected()) {
        link_ = std::make_unique<FactoryLink>(settings_.conninfo, timeout_s);
        if (!link_->Connected() || !link_->EnsureTable()) {
            Fail(link_->Error());
            link_.reset();
            return Pass::Failed;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        state_.connected = true;
    }
    for (;;) {
        Recount();
        JournalRead read = ReadJournalFrom(settings_.journal, place_, nullptr);
        if (!read.error.empty() && std::ifstream(settings_.journal)) {
            Fail(read.error);
            return Pass::Failed;
        }
        if (read.next == place_)
            return Pass::AllIn; // nothing new, or the journal not yet made
        std::vector<AttemptRecord> batch;
        for (size_t i = 0; i < read.entries.size(); ++i) {
            batch.push_back(std::move(read.entries[i].record));
            const bool last = i + 1 == read.entries.size();
            if (batch.size() < settings_.batch && !last)
                continue;
            // The last batch also passes the lines after it that hold no record.
            if (!ForwardBatch(batch, last ? read.next : read.entries[i].end))
                return Pass::Failed;
            batch.clear();
            if (Clock::now() >= deadline)
                return Pass::OutOfTime;
        }
        if (read.entries.empty())
            Advance(read.next, 0);
    }
}

bool Forwarder::ForwardBatch(const std::vector<AttemptRecord> &records, uint64_t end) {
    const FactoryLink::Outcome outcome = link_->Insert(records);
    if (outcome == FactoryLink::Outcome::Stored) {
        Advance(end, records.size());
        return true;
    }
    if (outcome == FactoryLink::Outcome::LinkFailed) {
        Fail(link_->Error());
        link_.reset();
        return false;
    }
    // Some value the server refuses: one record at a time, setting aside only the refused.
    uint64_t forwarded = 0;
    for (const AttemptRecord &record : records) {
        const FactoryLink::Outcome one = link_->Insert({record});
        if (one == FactoryLink::Outcome::LinkFailed) {
            Fail(link_->Error());
            link_.reset();
            return false;
        }
        if (one == FactoryLink::Outcome::Stored) {
            ++forwarded;
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ++state_.set_aside;
        state_.set_aside_reason = "记录 " + record.attempt + " 被工厂数据库拒收：" + link_->Error();
    }
    Advance(end, forwarded);
    return true;
}

void Forwarder::Advance(uint64_t place, uint64_t records) {
    // Kept on the disk before it counts: a kill before this line resends the batch, which
    // the table takes as a repeat.
    const std::string reason = WriteForwardPlace(settings_.journal, place);
    uint64_t end;
    const uint64_t lines = CountJournalLines(settings_.journal, place_, place, &end);
    std::lock_guard<std::mutex> lock(mutex_);
    if (place >= counted_end_) {
        counted_end_ = place;
        state_.waiting = 0;
    } else {
        state_.waiting -= std::min(state_.waiting, lines);
    }
    place_ = place;
    state_.forwarded += records;
    state_.last_error = reason.empty() ? "" : "无法记下转发位置：" + reason;
}

void Forwarder::Recount() {
    const uint64_t from = counted_end_;
    uint64_t end;
    const uint64_t lines = CountJournalLines(settings_.journal, from, UINT64_MAX, &end);
    std::lock_guard<std::mutex> lock(mutex_);
    if (end < from) { // a journal started anew, shorter than before
        place_ = 0;
        state_.waiting = 0;
    }
    counted_end_ = std::max(end, place_);
    state_.waiting += lines;
}

void Forwarder::Fail(const std::string &reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.connected = false;
    state_.last_error = reason;
}

bool Forwarder::Pause(Clock::time_point until, bool wake_on_notify) {
    const auto look = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(settings_.look_s));
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const Clock::time_point next = std::min(until, Clock::now() + look);
            wake_.wait_until(lock, next, [&] { return stopping_ || notified_; });
            if (stopping_)
                return false;
            const bool woken = notified_;
            notified_ = false;
            if ((woken && wake_on_notify) || Clock::now() >= until)
                return true;
        }
        Recount(); // so that the count of waiting records follows the station while away
    }
}

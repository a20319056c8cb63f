#include "records/factory_db/forwarder.h"

#include "records/factory_db/factory_link.h"
#include "records/factory_db/journal_lines.h"
#include "records/factory_db/refused_file.h"
#include "records/factory_db/refused_records.h"
#include "records/journal.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

std::chrono::steady_clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

std::string RefusedBecause(const AttemptRecord &record, const std::string &reason) {
    return "记录 " + record.attempt + " 被工厂数据库拒收：" + reason;
}

// A line kept aside as unreadable, read again: a newer version may read what an older could
// not.
bool ReadAsRecord(const std::string &line, AttemptRecord *record) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    return !object.is_discarded() && FromJson(object, record);
}

} // namespace

std::string WaitingLine(const ForwarderState &state) {
    if (state.connected || state.last_error.empty() || state.waiting == 0)
        return "";
    return "工厂数据库不可达，" + std::to_string(state.waiting) + " 条记录待上传";
}

Forwarder::Forwarder(ForwarderSettings settings)
    : settings_(std::move(settings)), place_(ReadForwardPlace(settings_.journal)),
      counted_end_(place_.offset) {
    CheckPlace();
    Recount();
    RecountRefused();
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
        stopping_ = true; // the link sees it too, mid-statement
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
    Clock::time_point refused_due = Clock::now();
    while (!stopping_) {
        const bool retry_refused = Clock::now() >= refused_due;
        const Pass pass = ForwardAll(Clock::time_point::max(), retry_refused);
        bool going;
        if (pass == Pass::AllIn) {
            if (retry_refused)
                refused_due = Clock::now() + Seconds(settings_.refused_retry_s);
            retry_s = settings_.first_retry_s;
            going = Pause(Clock::now() + Seconds(settings_.look_s), true);
        } else {
            going = Pause(Clock::now() + Seconds(retry_s), false);
            retry_s = std::min(retry_s * 2, settings_.last_retry_s);
        }
        if (!going)
            return;
    }
}

bool Forwarder::ForwardWaiting(double bound_s) {
    const Clock::time_point deadline = Clock::now() + Seconds(bound_s);
    double retry_s = settings_.first_retry_s;
    for (;;) {
        const Pass pass = ForwardAll(deadline, true);
        if (pass == Pass::AllIn)
            return true;
        const Clock::time_point retry_at = Clock::now() + Seconds(retry_s);
        if (pass == Pass::OutOfTime || retry_at >= deadline)
            return false;
        if (!Pause(retry_at, false))
            return false;
        retry_s = std::min(retry_s * 2, settings_.last_retry_s);
    }
}

Forwarder::Pass Forwarder::ForwardAll(Clock::time_point deadline, bool retry_refused) {
    if (!Connect(deadline))
        return Pass::Failed;
    link_->SetDeadline(deadline);
    CheckPlace();
    Recount();
    RecountRefused();
    const Pass pass = ForwardJournal(deadline);
    return pass == Pass::AllIn && retry_refused ? RetryRefused(deadline) : pass;
}

bool Forwarder::Connect(Clock::time_point deadline) {
    if (link_ && link_->Connected())
        return true;
    link_ = std::make_unique<FactoryLink>(settings_.conninfo, settings_.connect_timeout_s, deadline,
                                          &stopping_);
    if (!link_->Connected() || !link_->EnsureTable()) {
        LinkFailed();
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    state_.connected = true;
    return true;
}

Forwarder::Pass Forwarder::ForwardJournal(Clock::time_point deadline) {
    JournalReader reader;
    std::vector<RefusedEntry> unreadable;
    reader.KeepUnreadable(
        [&](const SkippedLine &line) { unreadable.push_back(UnreadableLine(line)); });
    if (const std::string error = reader.Open(settings_.journal, place_.offset, nullptr);
        !error.empty()) {
        if (IdentityOf(settings_.journal) == FileIdentity{})
            return Pass::AllIn; // no journal yet: nothing waits
        Fail(error);
        return Pass::Failed;
    }
    for (;;) {
        // One batch at a time, so that memory does not grow with the journal.
        std::vector<AttemptRecord> batch;
        ForwardPlace next{0, place_.journal, ""};
        JournalEntry entry;
        while (batch.size() < settings_.batch && reader.Next(&entry)) {
            next.attempt = entry.record.attempt;
            next.offset = entry.end;
            batch.push_back(std::move(entry.record));
        }
        if (!reader.Error().empty()) {
            Fail(reader.Error());
            return Pass::Failed;
        }
        // The lines after the last record that hold none are passed (and kept aside) too.
        if (reader.NextOffset() != next.offset)
            next = {reader.NextOffset(), place_.journal, ""};
        if (next.offset == place_.offset)
            return Pass::AllIn;
        if (!ForwardBatch(batch, std::move(unreadable), next))
            return Pass::Failed;
        unreadable.clear();
        if (stopping_)
            return Pass::Failed;
        if (Clock::now() >= deadline)
            return Pass::OutOfTime;
    }
}

bool Forwarder::ForwardBatch(const std::vector<AttemptRecord> &records,
                             std::vector<RefusedEntry> refused, const ForwardPlace &next) {
    uint64_t stored = 0;
    if (!Store(records, &refused, &stored))
        return false;
    // Kept aside on the disk before the place passes them.
    if (const std::string reason = AppendRefused(settings_.journal, refused); !reason.empty()) {
        Fail("无法另存被拒收的记录：" + reason);
        return false;
    }
    Advance(next, stored);
    RecountRefused();
    if (!refused.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.refused_reason = refused.back().reason;
        state_.set_aside_since_start += refused.size();
    }
    return true;
}

bool Forwarder::Store(const std::vector<AttemptRecord> &records, std::vector<RefusedEntry> *refused,
                      uint64_t *stored) {
    // A record the table can never take is kept aside without asking the server.
    std::vector<AttemptRecord> fit;
    for (const AttemptRecord &record : records) {
        if (const std::string unfit = UnfitForTable(record); !unfit.empty())
            refused->push_back(RefusedRecord(record, RefusedBecause(record, unfit)));
        else
            fit.push_back(record);
    }
    const FactoryLink::Outcome outcome = link_->Insert(fit);
    if (outcome == FactoryLink::Outcome::Stored) {
        *stored += fit.size();
        return true;
    }
    if (outcome == FactoryLink::Outcome::LinkFailed) {
        LinkFailed();
        return false;
    }
    // Some value the server refuses: one record at a time, keeping aside only the refused.
    for (const AttemptRecord &record : fit) {
        const FactoryLink::Outcome one = link_->Insert({record});
        if (one == FactoryLink::Outcome::LinkFailed) {
            LinkFailed();
            return false;
        }
        if (one == FactoryLink::Outcome::Stored) {
            ++*stored;
            continue;
        }
        refused->push_back(RefusedRecord(record, RefusedBecause(record, link_->Error())));
    }
    return true;
}

Forwarder::Pass Forwarder::RetryRefused(Clock::time_point deadline) {
    RefusedRetry retry;
    if (!retry.Open(settings_.journal))
        return Pass::AllIn;
    // Tried while the link holds and time is left; the rest is kept as it was, still counted
    // as refused, for the next try.
    bool trying = true, link_failed = false;
    uint64_t stored = 0;
    std::vector<RefusedEntry> batch;
    // A batch goes in whole, or what is refused again is kept with its new reason.
    const auto flush = [&] {
        std::vector<AttemptRecord> records;
        for (const RefusedEntry &entry : batch)
            records.push_back(entry.record);
        std::vector<RefusedEntry> again;
        if (!Store(records, &again, &stored)) {
            link_failed = true;
            again = batch;
        } else if (!again.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            state_.refused_reason = again.back().reason;
        }
        for (const RefusedEntry &entry : again)
            retry.Keep(entry);
        batch.clear();
        trying = !link_failed && !stopping_ && Clock::now() < deadline;
    };
    for (RefusedEntry entry; retry.Next(&entry);) {
        // A line that could not be read before may be read by this version.
        if (!entry.has_record)
            entry.has_record = ReadAsRecord(entry.line, &entry.record);
        if (!entry.has_record || !trying) {
            retry.Keep(entry);
            continue;
        }
        batch.push_back(entry);
        if (batch.size() >= settings_.batch)
            flush();
    }
    if (!batch.empty())
        flush();
    const std::string reason = retry.Commit();
    if (!reason.empty())
        Fail("无法改写被拒收记录的文件：" + reason);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.forwarded += stored;
    }
    RecountRefused();
    return link_failed || !reason.empty() ? Pass::Failed : Pass::AllIn;
}

void Forwarder::CheckPlace() {
    bool replaced = false;
    const ForwardPlace place = PlaceInJournal(settings_.journal, place_, &replaced);
    place_ = place;
    if (!replaced)
        return;
    counted_end_ = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.waiting = 0;
        state_.journal_replaced = true;
    }
}

void Forwarder::Advance(const ForwardPlace &place, uint64_t forwarded) {
    // Kept on the disk before it counts: a kill before this line resends the batch, which
    // the table takes as a repeat.
    const std::string reason =
        place.offset == place_.offset ? "" : WriteForwardPlace(settings_.journal, place);
    uint64_t end;
    const uint64_t lines = CountJournalLines(settings_.journal, place_.offset, place.offset, &end);
    std::lock_guard<std::mutex> lock(mutex_);
    if (place.offset >= counted_end_) {
        counted_end_ = place.offset;
        state_.waiting = 0;
    } else {
        state_.waiting -= std::min(state_.waiting, lines);
    }
    place_ = place;
    state_.forwarded += forwarded;
    state_.last_error = reason.empty() ? "" : "无法记下转发位置：" + reason;
}

void Forwarder::Recount() {
    const uint64_t from = counted_end_;
    uint64_t end;
    const uint64_t lines = CountJournalLines(settings_.journal, from, UINT64_MAX, &end);
    std::lock_guard<std::mutex> lock(mutex_);
    if (end < from) // a journal shorter than before: counted from its start
        state_.waiting = 0;
    counted_end_ = std::max(end, place_.offset);
    state_.waiting += lines;
}

void Forwarder::RecountRefused() {
    // Counted again only when the side file changed: it may be large, and it is looked at on
    // every pass.
    const std::string path = RefusedRecordsPath(settings_.journal);
    struct stat status {};
    const bool there = ::stat(path.c_str(), &status) == 0;
    const FileIdentity identity = there ? FileIdentity{static_cast<uint64_t>(status.st_dev),
                                                       static_cast<uint64_t>(status.st_ino)}
                                        : FileIdentity{};
    const int64_t size = there ? static_cast<int64_t>(status.st_size) : -1;
    if (identity == refused_file_ && size == refused_size_)
        return;
    refused_file_ = identity;
    refused_size_ = size;
    const uint64_t refused = CountRefusedRecords(settings_.journal);
    std::lock_guard<std::mutex> lock(mutex_);
    state_.refused = refused;
}

void Forwarder::Fail(const std::string &reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.connected = false;
    state_.last_error = reason;
}

void Forwarder::LinkFailed() {
    // A try the deadline cut short says less than the failure before it, if there was one.
    const ForwarderState state = State();
    Fail(link_->OutOfTime() && !state.last_error.empty() ? state.last_error : link_->Error());
    link_.reset();
}

bool Forwarder::Pause(Clock::time_point until, bool wake_on_notify) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const Clock::time_point next =
                std::min(until, Clock::now() + Seconds(settings_.look_s));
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

/*
 * Appends records to the journal on a thread of its own, so that callers do not wait for the disk.
 * Append() queues a record and wakes Run(), which has TryAll() write the queue in order; records
 * that fail stay queued for another try. Results gather as news until TakeNews() fetches them. The
 * mutex guards the queue, the news and the flags, and is released during disk writes.
 */
#include "records/journal_writer.h"

namespace {

// How long a held record waits before it is tried again.
constexpr auto kRetryEvery = std::chrono::seconds(1);

} // namespace

JournalWriter::JournalWriter(Journal &journal, std::function<void()> told)
    : journal_(journal), told_(std::move(told)), thread_([this] { Run(); }) {}

JournalWriter::~JournalWriter() {
    Finish();
}

void JournalWriter::Append(const AttemptRecord &record) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back({record, false});
        ++untried_;
    }
    wake_.notify_one();
}

std::vector<JournalNews> JournalWriter::TakeNews() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<JournalNews> news;
    news.swap(news_);
    return news;
}

std::vector<AttemptRecord> JournalWriter::Finish() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // The destructor calls this again after an explicit Finish(), when there is no thread left to
    // join.
    if (thread_.joinable())
        thread_.join();
    std::vector<AttemptRecord> held;
    for (const Waiting &waiting : waiting_)
        held.push_back(waiting.record);
    return held;
}

void JournalWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopped_) {
        // New records at once; held ones after a second, as a disk that is full now may have
        // room soon.
        wake_.wait_for(lock, kRetryEvery, [this] { return untried_ > 0 || stopping_; });
        stopped_ = stopping_; // the last round: every record in hand gets one more try
        if (!waiting_.empty())
            TryAll(lock);
    }
}

void JournalWriter::TryAll(std::unique_lock<std::mutex> &lock) {
    // Records queued while the lock is released wait for the next round; they raise untried_
    // again, so that round starts at once.
    const size_t count = waiting_.size();
    untried_ = 0;
    bool told = false;
    for (size_t tried = 0, at = 0; tried < count; ++tried) {
        // A copy, as Append() may grow the queue during the write and move its elements.
        const AttemptRecord record = waiting_[at].record;
        lock.unlock();
        const std::string failure = journal_.Append(record);
        lock.lock();
        Waiting &waiting = waiting_[at];
        if (failure.empty()) {
            news_.push_back({record.attempt, ""});
            waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(at));
            told = true;
            continue;
        }
        if (!waiting.failed) {
            waiting.failed = true;
            news_.push_back({record.attempt, failure});
            told = true;
        }
        // Only a failure moves on, since an erase brings the next record to the same place. With
        // A, B, C where B fails: A goes at 0, B stays at 0, C goes at 1.
        ++at;
    }
    if (told && told_) {
        // Released so that the callback may call TakeNews(), which takes the same mutex.
        lock.unlock();
        told_();
        lock.lock();
    }
}

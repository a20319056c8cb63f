// Appends records on a thread of its own, in the order they come, so that whoever hands them
// over (the station's loop, which drives every slot) never waits on the disk: an fsync on an
// SD card or a busy drive takes 50-500 ms. A record that cannot be written (a full disk) is
// held and tried again every second until it is; nothing handed over is dropped. What became
// of each record is told as news, once it is on the disk, or the first time it failed.
//
// Append, TakeNews and Finish are called from one thread (the owner's); `told` is called on
// the writer's thread.
#pragma once

#include "records/journal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct JournalNews {
    std::string attempt; // the record's id
    std::string failure; // "" when it is on the disk now; else why not: it is held
};

class JournalWriter {
public:
    // `told` says there is news to take; it is called on the writer's thread.
    JournalWriter(Journal &journal, std::function<void()> told);
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    // Takes a record to append.
    void Append(const AttemptRecord &record);
    // What happened to records since the last call.
    std::vector<JournalNews> TakeNews();
    // Tries every record in hand once more and stops; returns those still not on the disk,
    // in the order they came.
    std::vector<AttemptRecord> Finish();

private:
    struct Waiting {
        AttemptRecord record;
        bool failed = false; // its failure was told
    };

    void Run();
    // One try of every record in hand; the lock is released while the disk is written.
    void TryAll(std::unique_lock<std::mutex> &lock);

    Journal &journal_;
    std::function<void()> told_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Waiting> waiting_; // in the order they came
    size_t untried_ = 0;          // records at the back not tried yet
    std::vector<JournalNews> news_;
    bool stopping_ = false, stopped_ = false;
    std::thread thread_;
};

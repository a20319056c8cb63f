// Store and forward: a station writes each record to its journal first and goes on; the
// forwarder carries the journal's records to the factory database in the background, in the
// journal's order, in batches read one at a time (memory does not grow with the journal).
// While the server cannot be reached (down, network gone, a wrong password, a table locked)
// the records wait in the journal and the forwarder tries again after a growing pause; its
// place in the journal (the .forwarded file) moves only once a batch is committed, and the
// table's key (the attempt's UUID) makes a batch sent twice count once, so a restart or a
// kill -9 neither loses nor doubles a record. A record the server refuses for its values,
// and a line that is no record, goes to the side file (.refused) with its reason and is
// tried again later; a journal archived or replaced is forwarded from its start.
//
// Threads: Start() runs the forwarder on a thread of its own; State(), Notify() and Stop()
// may be called from any thread. ForwardWaiting() works in the caller's thread and is for a
// forwarder that was not started.
#pragma once

#include "records/factory_db/forward_place.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FactoryLink;
struct AttemptRecord;
struct RefusedEntry;

struct ForwarderSettings {
    std::string conninfo;         // a libpq URL or key=value string
    std::string journal;          // the journal file (attempts.jsonl)
    double first_retry_s = 1;     // the pause after the first failure...
    double last_retry_s = 30;     // ...doubling up to this
    size_t batch = 500;           // records a statement
    double look_s = 0.5;          // how often the journal is looked at without Notify()
    int connect_timeout_s = 5;
    double refused_retry_s = 300; // how often a started forwarder tries the refused again
};

struct ForwarderState {
    bool connected = false;
    uint64_t waiting = 0;   // whole lines of the journal not yet dealt with
    uint64_t forwarded = 0; // records this forwarder has put in the table
    uint64_t refused = 0;   // records kept aside in the side file (by any forwarder)
    // Records and unreadable lines this forwarder set aside from the journal: each once, so
    // the count never goes down (those tried again and refused again are not counted again).
    uint64_t set_aside_since_start = 0;
    std::string last_error; // "" since the last success; the password masked
    std::string refused_reason;    // why the last record this forwarder kept aside was refused
    bool journal_replaced = false; // the place kept was another journal's
};

// What a station's line says while records wait for an unreachable server; "" otherwise.
std::string WaitingLine(const ForwarderState &state);

class Forwarder {
public:
    explicit Forwarder(ForwarderSettings settings);
    ~Forwarder(); // stops the thread
    Forwarder(const Forwarder &) = delete;
    Forwarder &operator=(const Forwarder &) = delete;

    void Start();
    // Ends the thread at once: a statement under way is given up, and what it carried waits
    // in the journal for the next run.
    void Stop();
    // A record was appended: look at the journal now (a pause after a failure is kept).
    void Notify();
    ForwarderState State() const;

    // Forwards what waits and tries the refused again, with the growing pause, until nothing
    // waits (true) or `bound_s` has passed (false; what is left waits for the next run). No
    // statement outlasts the bound.
    bool ForwardWaiting(double bound_s);

private:
    enum class Pass { AllIn, Failed, OutOfTime };
    using Clock = std::chrono::steady_clock;

    void Run();
    // Connects if need be, forwards the journal's waiting lines, then (when asked) tries the
    // refused records again.
    Pass ForwardAll(Clock::time_point deadline, bool retry_refused);
    bool Connect(Clock::time_point deadline);
    Pass ForwardJournal(Clock::time_point deadline);
    Pass RetryRefused(Clock::time_point deadline);
    // One batch, all in or none; the place moves to `next` once it is in (or kept aside).
    bool ForwardBatch(const std::vector<AttemptRecord> &records, std::vector<RefusedEntry> refused,
                      const ForwardPlace &next);
    // Puts the records in the table, one statement, or one at a time when some are refused:
    // those go to *refused. False when the link failed.
    bool Store(const std::vector<AttemptRecord> &records, std::vector<RefusedEntry> *refused,
               uint64_t *stored);
    // Starts again from the journal's start when the place kept is another journal's.
    void CheckPlace();
    void Advance(const ForwardPlace &place, uint64_t forwarded);
    void Recount();
    void RecountRefused();
    void Fail(const std::string &reason);
    void LinkFailed();
    // Waits until `until`, recounting the journal meanwhile; false once stopping.
    bool Pause(Clock::time_point until, bool wake_on_notify);

    const ForwarderSettings settings_;
    std::atomic<bool> stopping_{false};
    // The forwarding thread's own (or ForwardWaiting's caller's).
    std::unique_ptr<FactoryLink> link_;
    ForwardPlace place_;       // where the database's part of the journal ends
    uint64_t counted_end_ = 0; // how far the journal's lines are counted
    FileIdentity refused_file_; // and the side file's size, when it was last counted
    int64_t refused_size_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    ForwarderState state_;
    bool notified_ = false;
    std::thread thread_;
};

// Store and forward: a station writes each record to its journal first and goes on; the
// forwarder carries the journal's records to the factory database in the background, in the
// journal's order, in batches. While the server cannot be reached (down, network gone, a
// wrong password) the records wait in the journal and the forwarder tries again after a
// growing pause; its place in the journal (the .forwarded file) moves only once a batch is
// committed, and the table's key (the attempt's UUID) makes a batch sent twice count once,
// so a restart or a kill -9 neither loses nor doubles a record.
//
// Threads: Start() runs the forwarder on a thread of its own; State() and Notify() may be
// called from any thread. ForwardWaiting() works in the caller's thread and is for a
// forwarder that was not started.
#pragma once

#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "records/attempt_record.h"

#include <vector>

class FactoryLink;

struct ForwarderSettings {
    std::string conninfo;         // a libpq URL or key=value string
    std::string journal;          // the journal file (attempts.jsonl)
    double first_retry_s = 1;     // the pause after the first failure...
    double last_retry_s = 30;     // ...doubling up to this
    size_t batch = 500;           // records a statement
    double look_s = 0.5;          // how often the journal is looked at without Notify()
    int connect_timeout_s = 5;
};

struct ForwarderState {
    bool connected = false;
    uint64_t waiting = 0;   // whole lines of the journal not yet in the database
    uint64_t forwarded = 0; // records this forwarder has put in the table
    uint64_t set_aside = 0; // records the server refused (they stay in the journal)
    std::string last_error; // "" since the last success; the password masked
    std::string set_aside_reason; // why the last record set aside was refused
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
    // Ends the thread once its current statement is done (at most a connect or TCP timeout).
    void Stop();
    // A record was appended: look at the journal now (a pause after a failure is kept).
    void Notify();
    ForwarderState State() const;

    // Forwards what waits, trying again with the growing pause, until nothing waits (true)
    // or `bound_s` has passed (false; what is left waits for the next run).
    bool ForwardWaiting(double bound_s);

private:
    enum class Pass { AllIn, Failed, OutOfTime };
    using Clock = std::chrono::steady_clock;

    void Run();
    Pass ForwardAll(int timeout_s, Clock::time_point deadline);
    // One batch, all in or none; *place moves past it when it is in.
    bool ForwardBatch(const std::vector<AttemptRecord> &records, uint64_t end);
    void Advance(uint64_t place, uint64_t records);
    void Recount();
    void Fail(const std::string &reason);
    // Waits until `until`, recounting the journal meanwhile; false once stopping.
    bool Pause(Clock::time_point until, bool wake_on_notify);

    const ForwarderSettings settings_;
    // The forwarding thread's own (or ForwardWaiting's caller's).
    std::unique_ptr<FactoryLink> link_;
    uint64_t place_ = 0;       // where the database's part of the journal ends
    uint64_t counted_end_ = 0; // how far the journal's lines are counted

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    ForwarderState state_;
    bool notified_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

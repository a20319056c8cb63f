// One connection to the factory database, through libpq. Every value travels as a
// parameter; every reason it gives has the password masked. The connection speaks UTF-8
// whatever the database's encoding (the server converts, or refuses what its encoding cannot
// hold). Nothing waits without bound: the session has a statement and a lock time-out, and
// the caller's deadline and stop end a wait at once. Not shared between threads, except the
// stop flag.
#pragma once

#include "records/factory_db/attempt_table.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// The session's own limits, in seconds: a statement, and a wait for a lock (an
// administrator's LOCK TABLE), end with an error after these.
constexpr int kStatementTimeoutSeconds = 30;
constexpr int kLockTimeoutSeconds = 5;

class FactoryLink {
public:
    using Clock = std::chrono::steady_clock;

    // Connects, giving up after `timeout_s` (at least 2 s), at `deadline`, or once *stop is
    // set (from any thread), whichever comes first. A string that sets its own
    // connect_timeout keeps it.
    FactoryLink(const std::string &conninfo, int timeout_s,
                Clock::time_point deadline = Clock::time_point::max(),
                const std::atomic<bool> *stop = nullptr);
    ~FactoryLink();
    FactoryLink(const FactoryLink &) = delete;
    FactoryLink &operator=(const FactoryLink &) = delete;

    // Statements from now on are given up at `deadline`: the connection is closed then, and
    // the server ends the statement by its own time-outs.
    void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }

    // Whether the connection stands; after a failed call, whether it is the link that failed.
    bool Connected() const;
    // Why the last call failed, on one line, password masked.
    const std::string &Error() const { return error_; }
    // Whether it failed because the deadline came first (the server may be well).
    bool OutOfTime() const { return out_of_time_; }

    // Creates qz_attempts and its indexes when the table is missing; a role without the
    // right to create it gets false and the reason, while an existing table needs no right.
    bool EnsureTable();

    enum class Outcome {
        Stored,     // every record is in the table (now or from before)
        LinkFailed, // the connection or the server failed, or time ran out: try again later
        Refused,    // the server refused the values themselves (a bad time, a rule, a
                    // character the database's encoding cannot hold)
    };
    // The records in one statement, all or none; ON CONFLICT (attempt) DO NOTHING makes a
    // repeat harmless.
    Outcome Insert(const std::vector<AttemptRecord> &records);

    // SELECT (every column by name) FROM qz_attempts [WHERE where] ORDER BY started, attempt,
    // with $1... in `where` bound to `values`. False and Error() on failure.
    bool Select(const std::string &where, const std::vector<ColumnText> &values,
                std::vector<AttemptRecord> *records);

private:
    void Connect(int timeout_s);
    // Which of our columns the table has. A table made by an older tool lacks those added
    // since: its owner adds them, any other role writes and reads the columns there are.
    bool LearnColumns();
    // Runs one statement; false and Error() when it does not end well.
    bool Run(const std::string &sql, const std::vector<ColumnText> &values,
             std::vector<std::vector<ColumnText>> *rows = nullptr);
    enum class Waited { Ready, Idle, GaveUp };
    // Waits until the socket is ready for `events`, or a slice of time passes (Idle);
    // GaveUp once `until` is past or a stop is asked.
    Waited Wait(short events, Clock::time_point until);
    // Waits for the statement's whole result; false (the connection closed) when the link
    // fails, the deadline passes or a stop is asked.
    bool AwaitResult();
    bool Stopped() const;
    // Closes the connection, with `reason` as the error.
    void Drop(const std::string &reason);
    // Why the server failed a statement, in one line, plainly where we know better.
    std::string ServerError(const PGresult *result) const;

    std::string conninfo_;
    PGconn *connection_ = nullptr;
    Clock::time_point deadline_;
    const std::atomic<bool> *stop_;
    std::string error_;
    std::string sqlstate_; // of the last failed statement, "" when the link failed
    TableColumns columns_ = AllColumns();
    bool columns_known_ = false;
    bool out_of_time_ = false;
};

// What qz-flash does with the factory database: forward a journal's waiting records, read
// the records back for `log`. Built over libpq where there is one (factory_db/); the Windows
// build has none and refuses every call (windows/no_factory_db.cpp).
#pragma once

#include "records/attempt_record.h"
#include "records/reports/log_report.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// "" when `conninfo` can be used here, else the one-line reason to refuse the run (a string
// libpq cannot read; a build without libpq).
std::string CheckFactoryDb(const std::string &conninfo);

// For a string given on the command line: the warning that its password shows in the process
// list, with the better ways to give it; "" when it holds none.
std::string PasswordInArgumentsWarning(const std::string &conninfo);

// After an upgrade or verify: forwards what waits in `journal` for at most `bound_s`; what
// is not forwarded waits for the next run, with one line on stderr saying so and why.
void ForwardAfterRun(const std::string &conninfo, const std::string &journal, double bound_s);

// qz-flash forward: forwards what waits, tries the refused records again, and ends: 0 when
// every record is in the database, 1 when records still wait after `wait_s`, 3 when none
// waits but the database refused some (each reason on stderr).
int RunForward(const std::string &conninfo, const std::string &journal, double wait_s);

// The records of the factory database that pass `filter`, in order of their start; "" or why
// they could not be read (the password masked).
std::string ReadFactoryRecords(const std::string &conninfo, const LogFilter &filter,
                               std::vector<AttemptRecord> *records);

// Where a station's records stand on their way to the factory database.
struct ForwardingView {
    std::string address;    // the server as it may be shown (its password masked)
    bool connected = false; // a session with the server is open
    bool reachable = true; // false while records wait for a server that cannot be reached
    uint64_t waiting = 0;  // records of the journal not yet in the database
    uint64_t refused = 0;  // records the database refused, kept in the journal's side file
    // Records this station's forwarder set aside since it started: never goes down.
    uint64_t refused_total = 0;
    // The station's line: "工厂数据库不可达，N 条记录待上传 …" while records wait for an
    // unreachable server, "N 条记录被工厂数据库拒收，另存于 …" while some are refused, both
    // when both; "" when neither.
    std::string line;
    bool operator==(const ForwardingView &other) const {
        return address == other.address && connected == other.connected &&
               reachable == other.reachable && waiting == other.waiting &&
               refused == other.refused && refused_total == other.refused_total &&
               line == other.line;
    }
};

// A station's forwarder, on a thread of its own: told of each record appended, asked where
// the records stand. Both calls may come from any thread.
class BackgroundForwarding {
public:
    virtual ~BackgroundForwarding() = default;
    virtual void RecordAppended() = 0;
    virtual ForwardingView View() const = 0;
};

// Starts forwarding `journal` to `conninfo` in the background; stops when destroyed.
std::unique_ptr<BackgroundForwarding> StartForwarding(const std::string &conninfo,
                                                      const std::string &journal);

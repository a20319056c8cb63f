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

// After an upgrade or verify: forwards what waits in `journal` for at most `bound_s`; what
// is not forwarded waits for the next run, with one line on stderr saying so and why.
void ForwardAfterRun(const std::string &conninfo, const std::string &journal, double bound_s);

// qz-flash forward: forwards what waits and ends, 0 when nothing is left waiting, 1 when
// records still wait after `wait_s` (the reason on stderr).
int RunForward(const std::string &conninfo, const std::string &journal, double wait_s);

// The records of the factory database that pass `filter`, in order of their start; "" or why
// they could not be read (the password masked).
std::string ReadFactoryRecords(const std::string &conninfo, const LogFilter &filter,
                               std::vector<AttemptRecord> *records);

// Where forwarding stands: the server as it may be shown (its password masked), connected or
// not, the records that wait for it, the records it refused (set aside; they stay in the
// journal).
struct ForwardingCounts {
    std::string address;
    bool connected = false;
    uint64_t waiting = 0;
    uint64_t refused = 0;
    bool operator==(const ForwardingCounts &other) const {
        return address == other.address && connected == other.connected && waiting == other.waiting &&
               refused == other.refused;
    }
};

// A station's forwarder, on a thread of its own: told of each record appended, asked what the
// station's line should say.
class BackgroundForwarding {
public:
    virtual ~BackgroundForwarding() = default;
    virtual void RecordAppended() = 0;
    // "工厂数据库不可达，N 条记录待上传 …" while records wait for an unreachable server; ""
    // otherwise.
    virtual std::string Line() const = 0;
    virtual ForwardingCounts Counts() const = 0;
};

// Starts forwarding `journal` to `conninfo` in the background; stops when destroyed.
std::unique_ptr<BackgroundForwarding> StartForwarding(const std::string &conninfo,
                                                      const std::string &journal);

// Attempt records for the factory database's tests, and journals of them written as the
// journal writes its lines.
#pragma once

#include "records/attempt_record.h"

#include <string>
#include <vector>

namespace factory_test {

// Record `n`: every field set, a distinct UUID, its start `n` seconds after a fixed time,
// so that the order of starts is the order of n.
AttemptRecord MakeRecord(int n, const std::string &station = "line-3");
// Records 0 to count - 1.
std::vector<AttemptRecord> MakeRecords(int count);

// Appends the records' lines to `path`.
void AppendJournal(const std::string &path, const std::vector<AttemptRecord> &records);

// A folder of its own under /tmp for one test, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

} // namespace factory_test

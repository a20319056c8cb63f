// The records an upgrade or a verify run with --log writes: one per port attempt, appended
// to the journal as each port gets its result, so that a run killed half-way keeps the
// attempts that finished.
#pragma once

#include "records/attempt_record.h"
#include "records/file_facts.h"
#include "records/journal.h"
#include "tools/flash/cli/command_line.h"
#include "tools/flash/gang/device_queries.h"
#include "tools/flash/gang/gang_report.h"
#include "tools/flash/ports/port_catalogue.h"

#include <chrono>
#include <cstdio>
#include <string>

// What every record of a run shares: the station (--station, else this computer's name),
// the model as --model gave it, the file, the block size, the rate and the tool.
AttemptRecord RunRecord(const FlashRequest &request, const FileFacts &file);

// The port's facts: `slot` as named, its COM name, device node and USB adapter.
void DescribePort(const PortCatalogue &catalogue, const std::string &slot, int com,
                  const std::string &device, AttemptRecord *record);

// The attempt's own facts: a fresh id, its times and result. It started at `started` and ended
// now by the wall clock, and took `seconds` by the monotonic clock, so that a clock step during
// the attempt changes its times but never how long it took.
void SetOutcome(const std::string &result, int exit, const std::string &reason, int resends,
                std::chrono::system_clock::time_point started, double seconds,
                AttemptRecord *record);

// The record of a verify run's one attempt that started at `started` and took `seconds`: a
// match is `verified`.
AttemptRecord VerifyRecord(const FlashRequest &request, const FileFacts &file,
                           const PortTarget &target, const QueryResult &result,
                           std::chrono::system_clock::time_point started, double seconds);

// Appends a record per port as it finishes. A record that cannot be written is told on
// `errors` at once; the run's exit status then says so (see StatusAfterJournal). The ports'
// USB facts are read when it is made, before the run, while every adapter is still there.
class JournalReport : public GangReport {
public:
    JournalReport(Journal &journal, const AttemptRecord &run, std::FILE *errors)
        : journal_(journal), run_(run), catalogue_(CatalogueRoots::FromEnvironment()),
          errors_(errors) {}

    void Started(const PortView &) override {}
    void PhaseChanged(const PortView &) override {}
    void Progressed(const PortView &) override {}
    void Finished(const PortView &port) override;
    void Summary(const std::vector<PortView> &, ExitStatus, const std::string &) override {}

    bool AllWritten() const { return all_written_; }

private:
    Journal &journal_;
    AttemptRecord run_;
    const PortCatalogue catalogue_;
    std::FILE *errors_;
    bool all_written_ = true;
};

// Appends one record; a failure is told on `errors`, followed by the record's JSON line. True
// when it is on the disk.
bool AppendRecord(Journal &journal, const AttemptRecord &record, std::FILE *errors);

// A run whose attempts are not all on the record does not end as a success: 0 becomes 2
// (the journal is part of the run's input); any other status stands.
int StatusAfterJournal(int status, bool all_written);

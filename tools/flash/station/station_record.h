// The station's records: one AttemptRecord per attempt, begun when the attempt begins (its id
// goes with every event of the attempt) and appended to the journal, on the disk, when it
// ends and before its slot takes another device.
#pragma once

#include "records/attempt_record.h"
#include "records/exit_status.h"
#include "records/file_facts.h"
#include "tools/flash/cli/command_line.h"
#include "tools/flash/station/slot_watch.h"

#include <string>

// What every attempt of a station shares: the station's name (--station, else this computer's
// name), the model as --model gave it, the file's facts, the block size and the line's rate.
AttemptRecord StationRecord(const FlashRequest &request, const FileFacts &file);

// A new attempt at the device seen at a slot: a fresh id, its start time, the port's facts.
AttemptRecord BeginAttempt(const AttemptRecord &station, const Sighting &sighting);

// Its ending: the end time, result, exit status, reason, re-sends and seconds.
void EndAttempt(ExitStatus result, int exit, const std::string &reason, int resends,
                double seconds, AttemptRecord *record);

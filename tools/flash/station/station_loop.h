// The station's loop: every slot on one thread, as the gang. It sleeps until the next 10 ms
// tick (only while some slot has its port open), the next look at the slots (every 200 ms)
// or a port's receive thread saying bytes wait; hands each slot what the watch saw, its
// bytes and its tick; hands each ended attempt's record to the journal's writer, on a thread
// of its own, and lets the slot take another device once the record is on the disk; and ends
// on Ctrl-C, SIGTERM or SIGHUP with every port closed at once.
#pragma once

#include "records/journal.h"
#include "tools/flash/station/slot.h"
#include "tools/flash/station/slot_watch.h"
#include "tools/flash/station/station_output.h"
#include "tools/flash/station/station_record.h"

#include <string>
#include <vector>

struct StationSettings {
    std::vector<std::string> slots; // as named
    SlotSettings slot;
    AttemptRecord record; // what every attempt's record shares
};

// "" when no two slots lead to the same port now, else the reason.
std::string SlotsNamedTwice(const std::vector<std::string> &slots,
                            const std::vector<Sighting> &sightings);

// Runs the station until it is stopped; returns its exit status: 0 when no attempt was cut
// short, 128 + the signal's number when one was, else 2 when records could not be written by
// the end (they go to stderr as JSON lines).
int RunStation(const StationSettings &settings, const FirmwareImage &image, SlotWatch &watch,
               Journal &journal, StationReport &report);

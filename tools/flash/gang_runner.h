// The gang: every named port upgraded at once, in one loop on one thread. The loop sleeps
// until the next 10 ms tick or until a port's receive thread says bytes wait, feeds those
// bytes to that port's session at once (so with --fast the next block leaves on the
// acknowledgement), ticks every unfinished port, and ends when every port has its result.
#pragma once

#include "tools/flash/gang_report.h"
#include "tools/flash/port_front_end.h"

#include <vector>

struct GangSettings {
    PortSettings port;
    bool fail_fast = false;
};

// Runs the gang to its end and returns each port's view; *interrupted tells whether SIGINT or
// SIGTERM ended it.
std::vector<PortView> RunGang(const std::vector<PortTarget> &targets, const FirmwareImage &image,
                              const GangSettings &settings, GangReport &report, bool *interrupted);

// The exit status of the whole run.
ExitStatus OverallStatus(const std::vector<PortView> &ports, bool interrupted);

// The gang: every named port upgraded at once, in one loop on one thread. The loop sleeps
// until the next 10 ms tick or until a port's receive thread says bytes wait, feeds those
// bytes to that port's session at once (so with --fast the next block leaves on the
// acknowledgement), ticks every unfinished port, and ends when every port has its result.
#pragma once

#include "tools/flash/gang/gang_report.h"
#include "tools/flash/gang/port_front_end.h"
#include "tools/flash/gang/stop_signals.h"

#include <vector>

struct GangSettings {
    PortSettings port;
    bool fail_fast = false;
};

// Runs the gang to its end and returns each port's view; *stop_signal is the signal that
// stopped it, 0 when it ran to its end. The caller's `signals` outlive the run, so that a stop
// request is still taken (and on Windows waits) while the summary is written.
std::vector<PortView> RunGang(const std::vector<PortTarget> &targets, const FirmwareImage &image,
                              const GangSettings &settings, GangReport &report, Waker &waker,
                              const StopSignals &signals, int *stop_signal);

// The exit status of the whole run.
ExitStatus OverallStatus(const std::vector<PortView> &ports, int stop_signal);

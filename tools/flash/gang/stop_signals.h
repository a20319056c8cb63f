// A stop request taken while the gang runs: SIGHUP, SIGINT and SIGTERM on POSIX; Ctrl-C,
// Ctrl-Break, the console window's closing, log-off and shut-down on Windows. The handler only
// notes the request and wakes the loop, which closes every port and prints the summary.
#pragma once

#include "tools/flash/gang/waker.h"

class StopSignals {
public:
    explicit StopSignals(Waker &waker);
    // The previous handlers come back. On Windows a closing console waits for this: the run's
    // summary is out by then.
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    bool Raised() const { return Signal() != 0; }
    // The first stop request's signal number (SIGINT for every console event); 0 for none.
    int Signal() const;
};

// A stop request taken while the gang runs: SIGINT and SIGTERM on POSIX; Ctrl-C, Ctrl-Break
// and the console window's closing on Windows. The handler only notes the request and wakes
// the loop, which closes every port and prints the summary.
#pragma once

#include "tools/flash/waker.h"

class StopSignals {
public:
    explicit StopSignals(Waker &waker);
    ~StopSignals(); // the previous handlers come back
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    bool Raised() const;
};

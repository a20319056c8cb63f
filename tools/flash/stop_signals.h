// SIGINT and SIGTERM, taken while the gang runs: the handler only notes the signal and wakes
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

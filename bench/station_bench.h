// qz-flash-bench's station cases: `qz-flash station` with 32 slots, measured against paced
// simulated devices plugged in while it runs.
#pragma once

#include <string>

// Prints the figures; `program` is the build's qz-flash.
void RunStationBench(const std::string &program);

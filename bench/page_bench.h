// qz-flash-bench's page cases: `qz-flash station --http` with 32 slots and followers of its
// feed of our own (a thread each, reading /events as a browser's EventSource does), side by
// side with the same station without them.
#pragma once

#include <string>

// Prints the figures; `program` is the build's qz-flash.
void RunPageBench(const std::string &program);

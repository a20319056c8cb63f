// qz-flash-bench's page cases: `qz-flash station --http` with 32 slots and followers of its
// feed of our own (a thread each, reading /events as a browser's EventSource does), side by
// side with the same station without them.
#pragma once

#include <string>

// Prints the figures; `program` is the build's qz-flash.
void RunPageBench(const std::string &program);
// The floods (page_flood_bench.cpp), run after the figures above:
//   a line that never ends  one client for 5 s, started over whenever the page closes it: the
//                           station's memory (goal: a few tens of KB more at most)
//   idle connections        10,000 opened one after another and left idle: those closed at
//                           once, the station's descriptors and memory
//   stop                    SIGTERM with a client dribbling a byte a second: the time to the
//                           station's end (goal <= 2 s)
void RunPageFloodBench(const std::string &program);

// A TCP port on 127.0.0.1 that nothing listens on now; a connection to it there (-1: none).
int FreePort();
int Connect(int port);

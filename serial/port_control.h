// Port discovery: which COM numbers can be opened.
#pragma once

#include <cstdint>

constexpr int PROBE_PORT_COUNT = 256; // discovery tries COM1 to COM256
constexpr int MAX_PORT_NUMBER = 1024; // a port number is used only within 1 to 1024

// Tries each of COM1 to COM256 once, exclusively; presence[i - 1] = 1 when COMi opened.
int ProbePorts(uint8_t presence[PROBE_PORT_COUNT]);

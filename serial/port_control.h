// Port discovery: which COM numbers lead to a serial device, found without opening any port.
#pragma once

#include <cstdint>
#include <vector>

constexpr int MAX_PORT_NUMBER = 1024; // a port number is used only within 1 to 1024

// The COM numbers from 1 to MAX_PORT_NUMBER that lead to a serial device now, in ascending
// order. A port another program holds is listed all the same: opening it says who has it.
// Linux: the port folder's links and the numbering rule over /dev, each leading to a
// character device that is there (and, for a ttyS node, to a UART behind it). Windows: the
// device manager's ports and those the drivers announce in the registry.
std::vector<int> ListPorts();

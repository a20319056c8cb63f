// What the kernel holds as the line settings of a pseudo-terminal, read from its master
// side: the settings the tool gave the port it opened. A pseudo-terminal always keeps 8 data
// bits and no parity whatever it is told, so those two are not read here.
#pragma once

#include <cstdint>

namespace qz_test {

struct LineSettings {
    bool read = false; // false: the settings could not be read
    uint32_t rate = 0; // bits per second, as set (also rates without a B constant)
    bool two_stop_bits = false;
};

LineSettings ReadLineSettings(int master_fd);

} // namespace qz_test

/*
 * Merges both name sources through a set, which drops repeats and sorts the numbers.
 */
#include "serial/port_control.h"

#include "serial/windows/port_devices.h"

#include <set>

std::vector<int> ListPorts() {
    std::set<int> ports;
    const auto note = [&ports](const std::string &name) {
        // A name such as "LPT1" gives 0 and fails the lower bound.
        if (const int com = ComNumberOf(name); com >= 1 && com <= MAX_PORT_NUMBER)
            ports.insert(com);
    };
    ForEachPortDevice([&note](HDEVINFO, SP_DEVINFO_DATA &, const std::string &name) { note(name); });
    for (const std::string &name : AnnouncedPortNames())
        note(name);
    return std::vector<int>(ports.begin(), ports.end());
}

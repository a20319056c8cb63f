#include "serial/port_control.h"

#include "serial/windows/port_devices.h"

#include <cctype>
#include <set>

namespace {

// "COM7" (a port name as Windows gives it) to 7; 0 for "LPT1", "COM0" and the like.
int ComNumber(const std::string &name) {
    if (name.size() < 4 || name.size() > 7 || name.compare(0, 3, "COM") != 0 || name[3] == '0')
        return 0;
    int com = 0;
    for (size_t at = 3; at < name.size(); ++at) {
        if (!std::isdigit(static_cast<unsigned char>(name[at])))
            return 0;
        com = com * 10 + (name[at] - '0');
    }
    return com <= MAX_PORT_NUMBER ? com : 0;
}

} // namespace

std::vector<int> ListPorts() {
    std::set<int> ports;
    const auto note = [&ports](const std::string &name) {
        if (const int com = ComNumber(name))
            ports.insert(com);
    };
    ForEachPortDevice([&note](HDEVINFO, SP_DEVINFO_DATA &, const std::string &name) { note(name); });
    for (const std::string &name : AnnouncedPortNames())
        note(name);
    return std::vector<int>(ports.begin(), ports.end());
}

#include "serial/port_control.h"

#include "platform/win32/posix/com_names.h"
#include "platform/win32/posix/linux_extras.h"

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The numbers that could lead anywhere: those of the numbering rule and those the port
// folder's links claim.
std::set<int> Candidates() {
    std::set<int> numbers;
    for (int com = 1; com <= MAX_PORT_NUMBER; ++com) {
        if (win32_linux::ComDevicePathByRule(win32_linux::DeviceFolder(), com).empty())
            break;
        numbers.insert(com);
    }
    std::error_code error;
    for (const fs::directory_entry &link :
         fs::directory_iterator(win32_linux::PortDirectory(), error)) {
        const std::string name = link.path().filename().string();
        const int com = win32_linux::detail::ParseComName(name.c_str());
        if (name.rfind("com", 0) == 0 && com >= 1 && com <= MAX_PORT_NUMBER)
            numbers.insert(com);
    }
    return numbers;
}

// A character device is there at the end of the path, and it is no UART slot left empty.
bool SerialDeviceAt(const std::string &path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    std::error_code error;
    const fs::path device = fs::canonical(path, error);
    return !error && !win32_linux::NoUartBehind("/sys", device.filename().string());
}

} // namespace

std::vector<int> ListPorts() {
    std::vector<int> ports;
    for (int com : Candidates())
        if (SerialDeviceAt(win32_linux::ComDevicePath(com)))
            ports.push_back(com);
    return ports;
}

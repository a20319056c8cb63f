/*
 * Turns COM numbers into Linux device paths. A name is first parsed to its number; the number then
 * goes to a link of the user's in the port folder, if one claims it, and otherwise to a device
 * found by counting the serial nodes present. Results follow the environment and file system at
 * the time of each call, as nothing is cached.
 */
#include "platform/win32/posix/com_names.h"
#include "platform/win32/posix/linux_extras.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>

namespace win32_linux {

namespace {

// stat follows links, so a dangling one counts as absent here.
bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

std::string PortDirectory() {
    // XDG: a relative XDG_CONFIG_HOME is to be ignored.
    const char *config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return "";
        base = std::string(home) + "/.config";
    }
    return base + "/qz-firmware-upgrade/ports";
}

std::string DeviceFolder() {
    const char *folder = std::getenv("QZ_FLASH_DEV_ROOT");
    return folder && *folder ? folder : "/dev";
}

// Counts existing nodes family by family, in the order of kSerialFamilies, each from 0 up to its
// first gap. If the first family has nodes 0 and 1, port 3 is node 0 of the second.
std::string ComDevicePathByRule(const std::string &dev_dir, int port) {
    if (port < 1)
        return "";
    int left = port;
    for (const char *family : kSerialFamilies) {
        for (int i = 0;; ++i) {
            std::string path = dev_dir + "/" + family + std::to_string(i);
            if (!Exists(path))
                break;
            if (--left == 0)
                return path;
        }
    }
    return "";
}

std::string ComDevicePath(int port) {
    if (port < 1)
        return "";
    const std::string dir = PortDirectory();
    if (!dir.empty()) {
        // lstat: a dangling link still claims its number, so COMn never silently falls
        // back to another device when the one it names is unplugged.
        std::string claim = dir + "/com" + std::to_string(port);
        struct stat st;
        if (lstat(claim.c_str(), &st) == 0)
            return claim;
    }
    return ComDevicePathByRule(DeviceFolder(), port);
}

bool NoUartBehind(const std::string &sys_dir, const std::string &node_name) {
    // The min keeps substr from throwing on names shorter than four characters, since the prefix
    // is checked only afterwards.
    const std::string digits = node_name.substr(std::min<size_t>(4, node_name.size()));
    if (node_name.rfind("ttyS", 0) != 0 || digits.empty() ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    std::ifstream type(sys_dir + "/class/tty/" + node_name + "/type");
    std::string line;
    std::getline(type, line);
    // An unreadable type file leaves the line empty and so gives false.
    return line == "0";
}

} // namespace win32_linux

namespace win32_linux::detail {

int ParseComName(const char *name) {
    if (!name)
        return 0;
    if (std::strncmp(name, "\\\\.\\", 4) == 0)
        name += 4;
    if (strncasecmp(name, "COM", 3) != 0)
        return 0;
    const char *digits = name + 3;
    const std::size_t count = std::strspn(digits, "0123456789");
    // Nine digits at most keep the number within an int: 999999999 still fits.
    if (count == 0 || count > 9 || digits[count] != '\0' || digits[0] == '0')
        return 0;
    return std::atoi(digits);
}

} // namespace win32_linux::detail

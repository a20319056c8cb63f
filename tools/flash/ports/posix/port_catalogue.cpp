/*
 * Builds the port catalogue on Linux from the device folder, the port folder's comN links and
 * sysfs, and resolves device paths against it. Serial nodes are listed first, then given COM
 * numbers, USB ids and their /dev/serial links. Entries are tied together by canonical device
 * path, so differently named links to one node meet in one entry. Folders that cannot be read
 * simply add nothing, as the directory and path calls report errors through an error code instead
 * of throwing.
 */
#include "tools/flash/ports/port_catalogue.h"

#include "platform/win32/posix/com_names.h"
#include "platform/win32/posix/linux_extras.h"
#include "serial/port_control.h"
#include "tools/flash/ports/port_forms.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

namespace fs = std::filesystem;

// The path has to exist for fs::canonical to succeed, so "" stands for both a missing node and a
// dangling link. Callers test for "" before comparing, or two dead links would look like one
// device.
std::string Canonical(const std::string &path) {
    std::error_code error;
    const fs::path device = fs::canonical(path, error);
    return error ? "" : device.string();
}

// A file that cannot be opened gives "", which is how an adapter without a serial number ends up
// with an empty one.
std::string ReadFirstLine(const fs::path &path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

// The families of the numbering rule, each node with its family's rank and its number.
struct NodeName {
    int family = 0;
    long number = 0;
    std::string name;
};

bool ParseNodeName(const std::string &name, NodeName *node) {
    for (int family = 0; family < static_cast<int>(std::size(win32_linux::kSerialFamilies));
         ++family) {
        const std::string prefix = win32_linux::kSerialFamilies[family];
        // substr throws when its start is past the end, so the start is capped for names shorter
        // than the prefix.
        const std::string digits = name.substr(std::min(prefix.size(), name.size()));
        // Only digits may follow the prefix: against "ttyS", the name "ttySAC0" leaves "AC0" and
        // the next family is tried. Nine digits at most always fit in a long, even one of 32 bits.
        if (name.rfind(prefix, 0) != 0 || digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        node->family = family;
        node->number = std::strtol(digits.c_str(), nullptr, 10);
        node->name = name;
        return true;
    }
    return false;
}

// The USB device above a tty in sysfs: the first folder up from its device with ids.
UsbDetails UsbDetailsOf(const CatalogueRoots &roots, const std::string &tty_name) {
    UsbDetails usb;
    std::error_code error;
    const fs::path sys_root = fs::canonical(roots.sys, error);
    if (error)
        return usb;
    fs::path folder = fs::canonical(fs::path(roots.sys) / "class/tty" / tty_name / "device", error);
    if (error)
        return usb;
    // The tty's device link usually leads to an interface folder, and the ids lie in a folder
    // above it, hence the climb. It looks at no more than 8 folders and stops at the sysfs root;
    // both paths are canonical, so they can be compared.
    for (int depth = 0; depth < 8 && folder != sys_root && folder.has_relative_path(); ++depth) {
        if (fs::exists(folder / "idVendor", error) && fs::exists(folder / "idProduct", error)) {
            usb.present = true;
            usb.vid = ReadFirstLine(folder / "idVendor");
            usb.pid = ReadFirstLine(folder / "idProduct");
            usb.serial = ReadFirstLine(folder / "serial");
            return usb;
        }
        folder = folder.parent_path();
    }
    return usb;
}

void AddDeviceNodes(const CatalogueRoots &roots, std::vector<PortEntry> &ports) {
    std::vector<NodeName> nodes;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(roots.dev, error)) {
        NodeName node;
        if (ParseNodeName(entry.path().filename().string(), &node) &&
            !win32_linux::NoUartBehind(roots.sys, node.name))
            nodes.push_back(node);
    }
    // Numbers are compared as numbers, so ttyUSB2 comes before ttyUSB10.
    std::sort(nodes.begin(), nodes.end(), [](const NodeName &a, const NodeName &b) {
        return a.family != b.family ? a.family < b.family : a.number < b.number;
    });
    for (const NodeName &node : nodes) {
        PortEntry entry;
        entry.path = (fs::path(roots.dev) / node.name).string();
        entry.device = Canonical(entry.path);
        // A node that vanished after the folder was listed no longer resolves and is left out.
        if (!entry.device.empty())
            ports.push_back(entry);
    }
}

void AddComNumbers(std::vector<PortEntry> &ports, std::map<int, std::string> &com_devices) {
    // The numbers the rule gives over /dev, then those the port folder's links claim.
    for (int com = 1; com <= MAX_PORT_NUMBER; ++com) {
        // The rule's numbers are taken to run without gaps, so the first one without a path ends
        // the search.
        if (win32_linux::ComDevicePathByRule(win32_linux::DeviceFolder(), com).empty())
            break;
        com_devices[com] = "";
    }
    std::set<int> linked;
    std::error_code error;
    for (const fs::directory_entry &link :
         fs::directory_iterator(win32_linux::PortDirectory(), error)) {
        const std::string name = link.path().filename().string();
        const int com = win32_linux::detail::ParseComName(name.c_str());
        // ParseComName takes letters in any case, but a link counts here only if its name starts
        // with lower-case "com".
        if (name.rfind("com", 0) == 0 && com >= 1 && com <= MAX_PORT_NUMBER) {
            com_devices[com] = "";
            linked.insert(com);
        }
    }
    for (auto &[com, device] : com_devices) {
        const std::string path = win32_linux::ComDevicePath(com);
        device = Canonical(path);
        const auto known = std::find_if(ports.begin(), ports.end(), [&](const PortEntry &e) {
            return !device.empty() && e.device == device;
        });
        if (known != ports.end()) {
            // Numbers come in ascending order and the first one to reach a device keeps it. If
            // COM1 and COM7 both lead to ttyUSB0, its entry gets 1, while 7 remains in com_devices
            // only.
            if (known->com == 0)
                known->com = com;
            continue;
        }
        // A node of the rule left out of the list (a ttyS with no UART) stays out.
        if (linked.count(com) == 0)
            continue;
        // What is left is a link in the port folder whose device is not in the list. A dangling
        // link is listed too, with an empty device.
        PortEntry entry;
        entry.com = com;
        entry.path = path;
        entry.device = device;
        ports.push_back(entry);
    }
}

void AddUsbDetails(const CatalogueRoots &roots, std::vector<PortEntry> &ports) {
    for (PortEntry &entry : ports) {
        // An entry found by its node uses that name. One found by a comN link uses the name of the
        // device behind it, and a dangling link has none, so it gets no USB details.
        const std::string node = fs::path(entry.path).filename().string();
        NodeName parsed;
        const std::string tty =
            ParseNodeName(node, &parsed) ? node : fs::path(entry.device).filename().string();
        if (!tty.empty())
            entry.usb = UsbDetailsOf(roots, tty);
    }
}

void AddSerialLinks(const CatalogueRoots &roots, const char *folder, bool by_id,
                    std::vector<PortEntry> &ports) {
    std::error_code error;
    std::vector<fs::path> links;
    for (const fs::directory_entry &link :
         fs::directory_iterator(fs::path(roots.dev) / folder, error))
        links.push_back(link.path());
    // Directory order is unspecified; sorting makes the names of each entry come out the same on
    // every run.
    std::sort(links.begin(), links.end());
    for (const fs::path &link : links) {
        const std::string device = Canonical(link.string());
        for (PortEntry &entry : ports)
            if (!device.empty() && entry.device == device)
                (by_id ? entry.by_id : entry.by_path).push_back(link.string());
    }
}

} // namespace

const char kPortForms[] = "COM7, a device path such as /dev/ttyUSB0 or /dev/serial/by-id/..., or\n"
                          "usb:VID:PID[:SERIAL] (hexadecimal ids, e.g. usb:0403:6001:A12B3C)";
const char kSlotForms[] = "COM7, a device path that may not exist yet, such as "
                          "/dev/serial/by-path/..., or usb:VID:PID:SERIAL";

CatalogueRoots CatalogueRoots::FromEnvironment() {
    CatalogueRoots roots;
    roots.dev = win32_linux::DeviceFolder(); // the folder the port layer numbers ports in
    // A variable that is set but empty counts as unset and leaves the default.
    if (const char *sys = std::getenv("QZ_FLASH_SYS_ROOT"); sys && *sys)
        roots.sys = sys;
    return roots;
}

// The order matters: COM numbers attach to nodes already listed, and the entries that links add
// must exist before USB details and serial links are filled in. Sorting comes last because it
// needs the final numbers.
PortCatalogue::PortCatalogue(const CatalogueRoots &roots) {
    AddDeviceNodes(roots, ports_);
    AddComNumbers(ports_, com_devices_);
    AddUsbDetails(roots, ports_);
    AddSerialLinks(roots, "serial/by-id", true, ports_);
    AddSerialLinks(roots, "serial/by-path", false, ports_);
    SortByCom();
}

namespace port_forms {

int ComNumber(const std::string &spec) {
    // The port layer's own reading of a COM name: what it opens is what resolves.
    return win32_linux::detail::ParseComName(spec.c_str());
}

std::string ComDevice(int com) {
    return Canonical(win32_linux::ComDevicePath(com));
}

std::string ResolveOther(const std::string &spec, const PortCatalogue &catalogue,
                         PortTarget *target) {
    // A device path is recognised by its slash, so a bare "ttyUSB0" is refused as an unknown form.
    if (spec.find('/') == std::string::npos)
        return "无法识别的端口：" + spec + "（应为 COM7、设备路径或 usb:VID:PID[:SERIAL]）";
    target->device = Canonical(spec);
    if (target->device.empty()) {
        target->reason = "找不到该串口：" + spec + " 不存在。";
        return "";
    }
    // This searches the COM numbers, not the port list, so a device left out of the list still
    // resolves if a number leads to it.
    target->com = catalogue.ComFor(target->device);
    if (target->com == 0)
        target->reason = NoComNumberReason(spec, target->device);
    return "";
}

std::string NoComNumberReason(const std::string &spec, const std::string &device) {
    return "没有 COM 号指向 " + spec + "（" + device + "）：请在 " + win32_linux::PortDirectory() +
           " 中建立链接 comN";
}

} // namespace port_forms

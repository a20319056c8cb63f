/*
 * Lists the serial ports and resolves a port as the user named it to a COM number and a device
 * node. The constructor's steps build on each other: device nodes first, then the COM numbers that
 * reach them, then USB details and serial links for the entries so far, and the sort last. The
 * sources are joined by canonical device path, so a link and its node count as one port.
 * ResolvePort returns a text for a spec that is malformed, out of range or ambiguous; a device
 * that is absent or has no COM number returns "" and leaves its explanation in target->reason.
 */
#include "tools/flash/port_catalogue.h"

#include "platform/win32/com_names.h"
#include "platform/win32/linux_extras.h"
#include "serial/port_control.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <strings.h>

namespace {

namespace fs = std::filesystem;

// Gives "" for a path that does not exist or cannot be followed. Callers test for that before
// comparing, or two broken paths would pass as the same device.
std::string Canonical(const std::string &path) {
    std::error_code error;
    const fs::path device = fs::canonical(path, error);
    return error ? "" : device.string();
}

// A file that is missing or cannot be read gives "", just like an empty one; an adapter without a
// serial file therefore has the serial "".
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
    // The index in kFamilies: 0 for ttyS, 1 for ttyUSB, 2 for ttyACM. Nodes are sorted by it
    // before their number.
    int family = 0;
    long number = 0;
    std::string name;
};

// "ttyUSB12" gives family 1 and number 12, while "ttyS" and "ttyS0x" are refused. Nine digits at
// most keep the number within a 32-bit long. On false, *node is left as it was.
bool ParseNodeName(const std::string &name, NodeName *node) {
    static const char *const kFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};
    for (int family = 0; family < 3; ++family) {
        const std::string prefix = kFamilies[family];
        // The min keeps substr within the name: "tty" is shorter than "ttyS", and a start past its
        // end would throw.
        const std::string digits = name.substr(std::min(prefix.size(), name.size()));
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

// A ttyS node is made for every possible UART; sysfs says "0" (unknown) for those with no
// UART behind them. They are still counted by the numbering rule, but offer nothing.
bool NoUartBehind(const CatalogueRoots &roots, const NodeName &node) {
    if (node.family != 0)
        return false;
    // Only a plain "0" hides the node; a missing type file reads as "" and the node stays listed.
    return ReadFirstLine(fs::path(roots.sys) / "class/tty" / node.name / "type") == "0";
}

// The USB device above a tty in sysfs: the first folder up from its device with ids.
UsbDetails UsbDetailsOf(const CatalogueRoots &roots, const std::string &tty_name) {
    UsbDetails usb;
    std::error_code error;
    const fs::path sys_root = fs::canonical(roots.sys, error);
    if (error)
        return usb;
    // The link is resolved first so that parent_path climbs the real device tree and not the
    // class/tty folder. The root is made canonical too, or the comparison that ends the climb
    // could miss it.
    fs::path folder = fs::canonical(fs::path(roots.sys) / "class/tty" / tty_name / "device", error);
    if (error)
        return usb;
    // At most eight folders are looked at, and never the sysfs root or above. From
    // .../1-2/1-2:1.0, an interface folder without ids, the second turn finds them in 1-2.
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

// Compares the values, not the text, so "403" equals "0403" and the case of the letters does not
// matter.
bool SameHex(const std::string &a, const std::string &b) {
    return std::strtoul(a.c_str(), nullptr, 16) == std::strtoul(b.c_str(), nullptr, 16);
}

// One to four hex digits, the width of a USB id. A "0x" prefix is refused, as x is no hex digit.
bool IsHexId(const std::string &text) {
    return !text.empty() && text.size() <= 4 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
    });
}

// Empty parts are kept: "0403:6001:" gives three parts, the last one empty, which lets ResolveUsb
// refuse a serial that was announced but not given.
std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::string Describe(const PortEntry &entry) {
    std::string text = entry.com ? "COM" + std::to_string(entry.com) + " " : "";
    text += entry.path;
    if (entry.usb.present)
        text += " (usb:" + entry.usb.vid + ":" + entry.usb.pid +
                (entry.usb.serial.empty() ? "" : ":" + entry.usb.serial) + ")";
    return text;
}

std::string Candidates(const PortCatalogue &catalogue) {
    std::string text;
    for (const PortEntry &entry : catalogue.Ports())
        if (entry.usb.present)
            text += (text.empty() ? "" : "；") + Describe(entry);
    return text.empty() ? "（没有 USB 串口）" : text;
}

std::string NoComNumberReason(const std::string &spec, const std::string &device) {
    return "没有 COM 号指向 " + spec + "（" + device + "）：请在 " + win32_linux::PortDirectory() +
           " 中建立链接 comN";
}

std::string ResolveUsb(const std::string &spec, const PortCatalogue &catalogue,
                       PortTarget *target) {
    // Skips "usb:"; ResolvePort has checked that at least one character follows it. A serial that
    // itself contains a colon makes a fourth part and is refused below.
    const std::vector<std::string> parts = Split(spec.substr(4), ':');
    if (parts.size() < 2 || parts.size() > 3 || !IsHexId(parts[0]) || !IsHexId(parts[1]) ||
        (parts.size() == 3 && parts[2].empty()))
        return "端口格式错误：" + spec + "（应为 usb:VID:PID[:SERIAL]，VID 与 PID 为十六进制）";
    std::vector<const PortEntry *> matches;
    for (const PortEntry &entry : catalogue.Ports())
        if (entry.usb.present && SameHex(entry.usb.vid, parts[0]) &&
            SameHex(entry.usb.pid, parts[1]) && (parts.size() < 3 || entry.usb.serial == parts[2]))
            matches.push_back(&entry);
    // Several matches are an error rather than a pick, because taking the first could flash the
    // wrong device. The text lists them all so that the user can add a serial or name a COM
    // number.
    if (matches.size() > 1) {
        std::string names;
        for (const PortEntry *entry : matches)
            names += (names.empty() ? "" : "；") + Describe(*entry);
        return spec + " 匹配多个设备：" + names + "；请加上序列号或改用 COM 号";
    }
    // No match is not a bad spec: "" is returned with com still 0, and the reason goes with the
    // target.
    if (matches.empty()) {
        target->reason = "没有设备匹配 " + spec + "；现有的 USB 串口：" + Candidates(catalogue);
        return "";
    }
    target->device = matches.front()->device;
    target->com = matches.front()->com;
    if (target->com == 0)
        target->reason = NoComNumberReason(spec, target->device);
    return "";
}

} // namespace

// A variable that is set but empty counts as unset, so the default root stays.
CatalogueRoots CatalogueRoots::FromEnvironment() {
    CatalogueRoots roots;
    if (const char *dev = std::getenv("QZ_FLASH_DEV_ROOT"); dev && *dev)
        roots.dev = dev;
    if (const char *sys = std::getenv("QZ_FLASH_SYS_ROOT"); sys && *sys)
        roots.sys = sys;
    return roots;
}

PortCatalogue::PortCatalogue(const CatalogueRoots &roots) {
    AddDeviceNodes(roots);
    AddComNumbers();
    AddUsbDetails(roots);
    AddSerialLinks(roots, "serial/by-id", true);
    AddSerialLinks(roots, "serial/by-path", false);
    // A port without a COM number sorts as one past the highest number, after all that have one.
    // The sort is stable, so those ports keep the family and number order of AddDeviceNodes.
    std::stable_sort(ports_.begin(), ports_.end(), [](const PortEntry &a, const PortEntry &b) {
        return (a.com ? a.com : MAX_PORT_NUMBER + 1) < (b.com ? b.com : MAX_PORT_NUMBER + 1);
    });
}

void PortCatalogue::AddDeviceNodes(const CatalogueRoots &roots) {
    std::vector<NodeName> nodes;
    std::error_code error;
    // With the error_code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const fs::directory_entry &entry : fs::directory_iterator(roots.dev, error)) {
        NodeName node;
        if (ParseNodeName(entry.path().filename().string(), &node) && !NoUartBehind(roots, node))
            nodes.push_back(node);
    }
    // Sorted by number, not by text: ttyUSB2 comes before ttyUSB10.
    std::sort(nodes.begin(), nodes.end(), [](const NodeName &a, const NodeName &b) {
        return a.family != b.family ? a.family < b.family : a.number < b.number;
    });
    for (const NodeName &node : nodes) {
        PortEntry entry;
        entry.path = (fs::path(roots.dev) / node.name).string();
        entry.device = Canonical(entry.path);
        if (!entry.device.empty())
            ports_.push_back(entry);
    }
}

void PortCatalogue::AddComNumbers() {
    // The numbers the rule gives over /dev, then those the port folder's links claim.
    for (int com = 1; com <= MAX_PORT_NUMBER; ++com) {
        // The first number without a path ends the count, so this relies on the rule giving out
        // its numbers without gaps.
        if (win32_linux::ComDevicePathByRule("/dev", com).empty())
            break;
        com_devices_[com] = "";
    }
    std::set<int> linked;
    std::error_code error;
    for (const fs::directory_entry &link :
         fs::directory_iterator(win32_linux::PortDirectory(), error)) {
        const std::string name = link.path().filename().string();
        const int com = win32_linux::detail::ParseComName(name.c_str());
        // Only lower-case names count as links; "COM7" fails the prefix test. A number that the
        // rule also gives is simply marked as linked.
        if (name.rfind("com", 0) == 0 && com >= 1 && com <= MAX_PORT_NUMBER) {
            com_devices_[com] = "";
            linked.insert(com);
        }
    }
    for (auto &[com, device] : com_devices_) {
        const std::string path = win32_linux::ComDevicePath(com);
        device = Canonical(path);
        const auto known = std::find_if(ports_.begin(), ports_.end(), [&](const PortEntry &e) {
            return !device.empty() && e.device == device;
        });
        if (known != ports_.end()) {
            // The first number to reach a device becomes its COM number. Later ones stay in
            // com_devices_ without an entry of their own.
            if (known->com == 0)
                known->com = com;
            continue;
        }
        // A node of the rule left out of the list (a ttyS with no UART) stays out.
        if (linked.count(com) == 0)
            continue;
        // A link claims its number even when it leads nowhere: the entry is then listed with an
        // empty device.
        PortEntry entry;
        entry.com = com;
        entry.path = path;
        entry.device = device;
        ports_.push_back(entry);
    }
}

void PortCatalogue::AddUsbDetails(const CatalogueRoots &roots) {
    for (PortEntry &entry : ports_) {
        const std::string node = fs::path(entry.path).filename().string();
        NodeName parsed;
        // An entry made from a link has a path such as comN, which sysfs does not know, so the
        // name of the device it reaches is used instead.
        const std::string tty =
            ParseNodeName(node, &parsed) ? node : fs::path(entry.device).filename().string();
        if (!tty.empty())
            entry.usb = UsbDetailsOf(roots, tty);
    }
}

void PortCatalogue::AddSerialLinks(const CatalogueRoots &roots, const char *folder, bool by_id) {
    std::error_code error;
    std::vector<fs::path> links;
    for (const fs::directory_entry &link :
         fs::directory_iterator(fs::path(roots.dev) / folder, error))
        links.push_back(link.path());
    // Directory order is unspecified; sorting gives by_id and by_path the same order on each run.
    std::sort(links.begin(), links.end());
    for (const fs::path &link : links) {
        const std::string device = Canonical(link.string());
        for (PortEntry &entry : ports_)
            if (!device.empty() && entry.device == device)
                (by_id ? entry.by_id : entry.by_path).push_back(link.string());
    }
}

// The first number found wins when several reach the device. Numbers that reach nothing are stored
// with "", so an empty device must not be looked up as a match.
int PortCatalogue::ComFor(const std::string &device) const {
    for (const auto &[com, reached] : com_devices_)
        if (!device.empty() && reached == device)
            return com;
    return 0;
}

std::string ResolvePort(const std::string &spec, const PortCatalogue &catalogue,
                        PortTarget *target) {
    *target = PortTarget{};
    target->spec = spec;
    // A COM name is taken without asking the catalogue, and its device may stay empty. No reason
    // is set then; the number is left for the opening of the port to try.
    if (const int com = win32_linux::detail::ParseComName(spec.c_str()); com > 0) {
        if (com > MAX_PORT_NUMBER)
            return "端口号超出范围：" + spec + "（只能使用 COM1 到 COM1024）";
        target->com = com;
        target->device = Canonical(win32_linux::ComDevicePath(com));
        return "";
    }
    if (spec.size() > 4 && strncasecmp(spec.c_str(), "usb:", 4) == 0)
        return ResolveUsb(spec, catalogue, target);
    // A path needs a slash: "ttyUSB0" is refused here, "/dev/ttyUSB0" goes on.
    if (spec.find('/') == std::string::npos)
        return "无法识别的端口：" + spec + "（应为 COM7、设备路径或 usb:VID:PID[:SERIAL]）";
    target->device = Canonical(spec);
    if (target->device.empty()) {
        target->reason = "找不到该串口：" + spec + " 不存在。";
        return "";
    }
    // The lookup uses the canonical node, so a link under serial/by-id gets the same COM number as
    // the node it points to.
    target->com = catalogue.ComFor(target->device);
    if (target->com == 0)
        target->reason = NoComNumberReason(spec, target->device);
    return "";
}

// Compares each pair once and names the first clash. COM7 and the path of the node that COM7
// reaches clash by number or by device. Unknown values, 0 and "", never clash, so two absent ports
// are not called duplicates.
std::string SamePortTwice(const std::vector<PortTarget> &targets) {
    for (size_t i = 0; i < targets.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const PortTarget &a = targets[j];
            const PortTarget &b = targets[i];
            if ((a.com != 0 && a.com == b.com) || (!a.device.empty() && a.device == b.device))
                return "端口重复：" + a.spec + " 与 " + b.spec + " 是同一个串口";
        }
    return "";
}

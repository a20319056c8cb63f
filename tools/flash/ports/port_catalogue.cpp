/*
 * Turns the name a user gives a port into a PortTarget, using the catalogue's list and the
 * system's own rules from port_forms. ResolvePort tries a COM name first, then a usb: pattern,
 * then the system's other forms. A returned text means the request itself is refused, while a port
 * that is merely absent returns "" and leaves its reason in the target. SamePortTwice then
 * compares targets that have already been resolved.
 */
#include "tools/flash/ports/port_catalogue.h"

#include "serial/port_control.h"
#include "tools/flash/ports/port_forms.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <strings.h>

namespace {

// Compares values, not text: "403" equals "0403" and "1a86" equals "1A86". Patterns pass IsHexId
// first, since strtoul would read a non-hex word as 0.
bool SameHex(const std::string &a, const std::string &b) {
    return std::strtoul(a.c_str(), nullptr, 16) == std::strtoul(b.c_str(), nullptr, 16);
}

bool IsHexId(const std::string &text) {
    return !text.empty() && text.size() <= 4 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
    });
}

// Empty parts are kept: "0403:6001:" gives "0403", "6001" and "", and ResolveUsb refuses that
// empty serial number.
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

std::string ResolveUsb(const std::string &spec, const PortCatalogue &catalogue,
                       PortTarget *target) {
    const std::vector<std::string> parts = Split(spec.substr(4), ':');
    if (parts.size() < 2 || parts.size() > 3 || !IsHexId(parts[0]) || !IsHexId(parts[1]) ||
        (parts.size() == 3 && parts[2].empty()))
        return "端口格式错误：" + spec + "（应为 usb:VID:PID[:SERIAL]，VID 与 PID 为十六进制）";
    // These point into the catalogue's own vector, so they hold only while the catalogue is
    // unchanged.
    std::vector<const PortEntry *> matches;
    for (const PortEntry &entry : catalogue.Ports())
        if (entry.usb.present && SameHex(entry.usb.vid, parts[0]) &&
            SameHex(entry.usb.pid, parts[1]) && (parts.size() < 3 || entry.usb.serial == parts[2]))
            matches.push_back(&entry);
    if (matches.size() > 1) {
        std::string names;
        for (const PortEntry *entry : matches)
            names += (names.empty() ? "" : "；") + Describe(*entry);
        target->ambiguous = true;
        target->reason = spec + " 匹配多个设备：" + names + "；请加上序列号或改用 COM 号";
        return target->reason;
    }
    if (matches.empty()) {
        target->reason = "没有设备匹配 " + spec + "；现有的 USB 串口：" + Candidates(catalogue);
        return "";
    }
    // The adapter is known even when no COM number leads to it; com then stays 0 and the reason
    // says why.
    target->device = matches.front()->device;
    target->com = matches.front()->com;
    if (target->com == 0)
        target->reason = port_forms::NoComNumberReason(spec, target->device);
    return "";
}

} // namespace

void PortCatalogue::SortByCom() {
    std::stable_sort(ports_.begin(), ports_.end(), [](const PortEntry &a, const PortEntry &b) {
        // An entry without a number counts as MAX_PORT_NUMBER + 1 and so sorts last. The stable
        // sort keeps such entries in the order they were added.
        return (a.com ? a.com : MAX_PORT_NUMBER + 1) < (b.com ? b.com : MAX_PORT_NUMBER + 1);
    });
}

int PortCatalogue::ComFor(const std::string &device) const {
    // The map runs in ascending order, so the first match is the lowest number. Dangling links are
    // stored as "", and the test for an empty device keeps them from matching an unknown one.
    for (const auto &[com, reached] : com_devices_)
        if (!device.empty() && reached == device)
            return com;
    return 0;
}

std::string ResolvePort(const std::string &spec, const PortCatalogue &catalogue,
                        PortTarget *target) {
    *target = PortTarget{};
    target->spec = spec;
    if (const int com = port_forms::ComNumber(spec); com > 0) {
        if (com > MAX_PORT_NUMBER)
            return "端口号超出范围：" + spec + "（只能使用 COM1 到 COM1024）";
        // A number in range is accepted even if it leads nowhere; device is then "" and the
        // failure shows when the port is opened.
        target->com = com;
        target->device = port_forms::ComDevice(com);
        return "";
    }
    // A bare "usb:" is not longer than 4 characters and falls through to ResolveOther.
    if (spec.size() > 4 && strncasecmp(spec.c_str(), "usb:", 4) == 0)
        return ResolveUsb(spec, catalogue, target);
    return port_forms::ResolveOther(spec, catalogue, target);
}

std::string SamePortTwice(const std::vector<PortTarget> &targets) {
    for (size_t i = 0; i < targets.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const PortTarget &a = targets[j];
            const PortTarget &b = targets[i];
            // Either match is enough, so COM7 and a device path that lead to the same node are
            // caught. Zero and "" mean unknown and are skipped, or two missing ports would count
            // as one.
            if ((a.com != 0 && a.com == b.com) || (!a.device.empty() && a.device == b.device))
                return "端口重复：" + a.spec + " 与 " + b.spec + " 是同一个串口";
        }
    return "";
}

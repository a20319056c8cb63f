#include "platform/win32/posix/linux_extras.h"
#include "tools/flash/ports/port_forms.h"
#include "tools/flash/station/slot_watch.h"

#include <filesystem>
#include <sys/stat.h>

namespace port_forms {

std::optional<std::string> QuickDevice(const std::string &slot) {
    if (ComNumber(slot) > 0)
        return ComDevice(ComNumber(slot));
    if (slot.find('/') == std::string::npos)
        return std::nullopt; // usb:...: only the catalogue knows the ids
    std::error_code error;
    const std::filesystem::path device = std::filesystem::canonical(slot, error);
    return error ? std::string() : device.string();
}

void NoteNode(Sighting *sighting) {
    struct stat node;
    if (sighting->target.device.empty() || stat(sighting->target.device.c_str(), &node) != 0)
        return;
    sighting->node_number = node.st_rdev;
    sighting->node_inode = node.st_ino;
}

std::optional<bool> StillThere(const Sighting &held) {
    // The node itself, never the name that led to it: a name counted by the numbering rule
    // may lead elsewhere by now.
    struct stat node;
    return stat(held.target.device.c_str(), &node) == 0 && node.st_rdev == held.node_number &&
           node.st_ino == held.node_inode;
}

bool CountedByRule(int com) {
    return win32_linux::ComDevicePath(com) ==
           win32_linux::ComDevicePathByRule(win32_linux::DeviceFolder(), com);
}

} // namespace port_forms

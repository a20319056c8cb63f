// Folders that stand in for /dev and /sys (QZ_FLASH_DEV_ROOT, QZ_FLASH_SYS_ROOT): device
// nodes that are links to simulated devices' pseudo-terminals, numbered by the same rule as
// /dev's, and USB adapters as sysfs shows them, plugged and unplugged while a test runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace flash_test {

class DeviceFolders {
public:
    // The two folders are made inside `parent`.
    explicit DeviceFolders(const std::filesystem::path &parent);

    const std::filesystem::path &dev() const { return dev_; }
    const std::filesystem::path &sys() const { return sys_; }
    // The settings that make qz-flash look here: "QZ_FLASH_DEV_ROOT=...", "QZ_FLASH_SYS_ROOT=...".
    std::vector<std::string> Environment() const;

    // dev/<node> leading to `device` (a pseudo-terminal's path).
    void AddNode(const std::string &node, const std::string &device) const;
    // A USB adapter 0403:6001 in hub port `usb_port` ("1-2") with its serial number: its
    // device folder in sysfs, its tty's class link there and its node dev/<tty> to `device`.
    void AddUsbAdapter(const std::string &tty, const std::string &usb_port,
                       const std::string &serial, const std::string &device) const;
    // The node and its class link in sysfs go, as when the adapter is pulled out.
    void Unplug(const std::string &tty) const;

    // A link (made or replaced), its folders made as needed.
    static void Link(const std::filesystem::path &link, const std::filesystem::path &target);
    static void WriteText(const std::filesystem::path &path, const std::string &text);

private:
    std::filesystem::path dev_, sys_;
};

} // namespace flash_test

/*
 * Builds a small tree of directories, text files and symbolic links under one parent, which
 * qz-flash reads in place of the machine's device folders once it is started with the settings
 * from Environment.
 */
#include "tests/flash/device_folders.h"

#include <fstream>

namespace flash_test {

namespace fs = std::filesystem;

DeviceFolders::DeviceFolders(const fs::path &parent) : dev_(parent / "dev"), sys_(parent / "sys") {
    fs::create_directories(dev_);
    fs::create_directories(sys_);
}

std::vector<std::string> DeviceFolders::Environment() const {
    return {"QZ_FLASH_DEV_ROOT=" + dev_.string(), "QZ_FLASH_SYS_ROOT=" + sys_.string()};
}

void DeviceFolders::AddNode(const std::string &node, const std::string &device) const {
    Link(dev_ / node, device);
}

void DeviceFolders::AddUsbAdapter(const std::string &tty, const std::string &usb_port,
                                  const std::string &serial, const std::string &device) const {
    const fs::path usb = sys_ / "devices/pci0000:00/usb1" / usb_port;
    WriteText(usb / "idVendor", "0403");
    WriteText(usb / "idProduct", "6001");
    WriteText(usb / "serial", serial);
    fs::create_directories(usb / (usb_port + ":1.0") / tty);
    // The target is relative to the folder holding the link, sys/class/tty/<tty>, so three steps
    // up reach sys. For port "1-2" it ends in usb1/1-2/1-2:1.0/<tty>, the folder made just above.
    Link(sys_ / "class/tty" / tty / "device",
         "../../../devices/pci0000:00/usb1/" + usb_port + "/" + usb_port + ":1.0/" + tty);
    AddNode(tty, device);
}

void DeviceFolders::Unplug(const std::string &tty) const {
    fs::remove(dev_ / tty);
    fs::remove_all(sys_ / "class/tty" / tty);
}

void DeviceFolders::Link(const fs::path &link, const fs::path &target) {
    fs::create_directories(link.parent_path());
    // create_symlink fails on a name that exists, so an old link goes first; remove takes a
    // missing one without error.
    fs::remove(link);
    fs::create_symlink(target, link);
}

void DeviceFolders::WriteText(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

} // namespace flash_test

// What the Linux stand-in for the Windows calls offers beyond them: how the window
// framework receives posted messages, and which device a COM number leads to.
#pragma once

#ifndef _WIN32
#include "platform/win32/win32.h"

#include <string>

namespace win32_linux {

// Receives the messages PostMessageA posts to a registered window. Called on the posting
// thread; it must only queue the message for the window's own thread.
using MessageSink = void (*)(void *context, UINT message, WPARAM wparam, LPARAM lparam);

void RegisterWindow(HWND window, MessageSink sink, void *context);
// Once this returns, no sink call for the window runs or will run.
void UnregisterWindow(HWND window);

// The folder whose links "comN" claim COM numbers:
// ${XDG_CONFIG_HOME:-$HOME/.config}/qz-firmware-upgrade/ports
std::string PortDirectory();

// The folder the numbering rule counts device nodes in: /dev, or the folder that
// QZ_FLASH_DEV_ROOT names, where a test stands a folder of its own in for /dev.
std::string DeviceFolder();

// The device path COMn resolves to, or "" when the number names no device. A link (or any
// entry) "comN" in PortDirectory() claims COMn; otherwise the numbering rule below applies
// to DeviceFolder().
std::string ComDevicePath(int port);

// The serial device families of the numbering rule, in the order their nodes are counted.
inline constexpr const char *kSerialFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};

// The numbering rule alone, over the device folder `dev_dir`: the nodes of each family in
// turn (ttyS0, ttyS1, ... then ttyUSB0, ... then ttyACM0, ...), each family counted from 0 up
// to its first missing node, are COM1, COM2, ... in that order. "" when the rule gives no device for the number.
std::string ComDevicePathByRule(const std::string &dev_dir, int port);

// A ttyS node is made for every possible UART; sysfs (`sys_dir`) gives the type "0" for those
// with no UART behind them. The rule still counts them, but they lead to no port.
bool NoUartBehind(const std::string &sys_dir, const std::string &node_name);

} // namespace win32_linux
#endif

// The COM ports Windows knows, found without opening any: the device manager's ports and
// those the drivers announce in the registry. The window's port list and qz-flash's
// catalogue both read them here.
#pragma once

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <functional>
#include <string>
#include <vector>

// Calls `visit` for each present device of the Ports class (a USB adapter, a built-in UART, a
// Bluetooth link), then for each with the COM port interface (a USB modem's CDC port), that
// has a port name ("COM7", from the key its driver writes). A device of both kinds comes twice.
using PortDeviceVisitor =
    std::function<void(HDEVINFO set, SP_DEVINFO_DATA &device, const std::string &port_name)>;
void ForEachPortDevice(const PortDeviceVisitor &visit);

// The port names ("COM7") in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: every port a driver runs,
// also those the device manager does not list (an old driver's, or Wine's, which have no
// device node).
std::vector<std::string> AnnouncedPortNames();

// The number in a port name as Windows gives it ("COM7" to 7); 0 for any other name ("LPT1",
// "COM0", "COM07").
int ComNumberOf(const std::string &name);

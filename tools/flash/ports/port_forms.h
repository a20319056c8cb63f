// What each system adds to the shared resolution of port names (posix/ and windows/
// port_catalogue.cpp beside the catalogue they read).
#pragma once

#include "tools/flash/ports/port_catalogue.h"

#include <string>

namespace port_forms {

// "COM7" or "\\.\COM7", letters in any case: the number as written (maybe out of range);
// 0 for other names.
int ComNumber(const std::string &spec);
// Where COM `com` leads, in the form PortTarget::device holds; "" when nowhere.
std::string ComDevice(int com);
// A name in a form of this system's own (a device path on Linux): as ResolvePort.
std::string ResolveOther(const std::string &spec, const PortCatalogue &catalogue,
                         PortTarget *target);
// Why a port that was found has no COM number to open it by.
std::string NoComNumberReason(const std::string &spec, const std::string &device);

} // namespace port_forms

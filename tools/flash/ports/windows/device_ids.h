// What the device manager's ids say of a USB serial port: its vendor and product ids and its
// serial number. Text only, so that a test can give it the ids of real adapters.
#pragma once

#include "tools/flash/ports/port_catalogue.h"

#include <string>

namespace device_ids {

// The ids from a hardware id ("USB\VID_0403&PID_6001&REV_0600", FTDI's
// "FTDIBUS\COMPORT&VID_0403&PID_6001") or, failing that, the instance id. Upper-case hex;
// usb.present only when both are there. The serial number is left to SerialNumber.
UsbDetails UsbIds(const std::string &hardware_id, const std::string &instance_id);

// Where a port's serial number is.
enum class SerialPlace {
    Own,    // in this instance id (maybe none: see SerialNumber)
    Parent, // one interface of a composite device ("...&MI_00\..."): in its parent's id
};
SerialPlace PlaceOfSerial(const std::string &instance_id);

// The serial number an instance id holds; "" when it holds none.
std::string SerialNumber(const std::string &instance_id);

} // namespace device_ids

#include "driver/port_lost.h"

#include <algorithm>
#include <iterator>

namespace {

// Each comes from some driver of a USB serial adapter or a modem line after the device went;
// none of them comes from a port that is still there.
constexpr DWORD kPortLostErrors[] = {
    ERROR_ACCESS_DENIED,        // usbser and FTDI once the adapter is gone
    ERROR_NOT_READY,            // Wine, after the line hung up
    ERROR_BAD_COMMAND,          // usbser: the device no longer knows the request
    ERROR_GEN_FAILURE,          // Prolific and CH340 drivers
    ERROR_DEV_NOT_EXIST,        // the device object is no longer there
    ERROR_OPERATION_ABORTED,    // the driver ended every request as its device left
    ERROR_DEVICE_NOT_CONNECTED, // the hung-up tty of our stand-in
    ERROR_DEVICE_REMOVED,       // the device was removed under an open handle
};

} // namespace

bool PortLostError(DWORD error) {
    return std::find(std::begin(kPortLostErrors), std::end(kPortLostErrors), error) !=
           std::end(kPortLostErrors);
}

// Which errors of a call on an open port mean the device has gone, as one table: the codes
// the system's serial drivers give then, and on Linux the errno values our stand-in for the
// calls maps onto them.
#include "driver/port_lost.h"

#ifndef _WIN32
#include "platform/win32/posix/error_codes.h"

#include <cerrno>
#endif

#include <gtest/gtest.h>

namespace {

struct ErrorCase {
    DWORD error;
    bool lost;
};

TEST(PortLost, TheErrorsOfAVanishedDeviceAndNoOthers) {
    const ErrorCase cases[] = {
        // A USB adapter pulled out, a line hung up (Wine), a driver ending its requests.
        {21, true},   // ERROR_NOT_READY
        {22, true},   // ERROR_BAD_COMMAND
        {5, true},    // ERROR_ACCESS_DENIED
        {31, true},   // ERROR_GEN_FAILURE
        {55, true},   // ERROR_DEV_NOT_EXIST
        {995, true},  // ERROR_OPERATION_ABORTED
        {1167, true}, // ERROR_DEVICE_NOT_CONNECTED
        {1617, true}, // ERROR_DEVICE_REMOVED
        // A port that is still there: work under way, a busy line, a refused setting.
        {0, false},   // ERROR_SUCCESS
        {997, false}, // ERROR_IO_PENDING
        {996, false}, // ERROR_IO_INCOMPLETE
        {87, false},  // ERROR_INVALID_PARAMETER
        {121, false}, // ERROR_SEM_TIMEOUT: a write that took too long
        {32, false},  // ERROR_SHARING_VIOLATION
        {2, false},   // ERROR_FILE_NOT_FOUND: an open, never a call on an open port
        {6, false},   // ERROR_INVALID_HANDLE: the port closed by its owner
    };
    for (const ErrorCase &c : cases)
        EXPECT_EQ(PortLostError(c.error), c.lost) << "error " << c.error;
}

#ifndef _WIN32
struct ErrnoCase {
    int error;
    bool lost;
};

// What a tty gives once its device has gone must come out of the mapping as a lost port;
// what a living port gives must not.
TEST(PortLost, LinuxErrnoValuesMapOntoTheTable) {
    const ErrnoCase cases[] = {
        {EIO, true},     {ENXIO, true},   {ENODEV, true},  {EPIPE, true},
        {ESHUTDOWN, true},
        {EAGAIN, false}, {EBUSY, false},  {EINVAL, false}, {ENOENT, false},
        {EBADF, false},  {ENOTTY, false}, {ETIMEDOUT, false},
    };
    for (const ErrnoCase &c : cases)
        EXPECT_EQ(PortLostError(win32_linux::detail::ErrorFromErrno(c.error)), c.lost)
            << "errno " << c.error;
}
#endif

} // namespace

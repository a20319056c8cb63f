#include "platform/win32/posix/error_codes.h"

#include <cerrno>

namespace win32_linux::detail {

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

struct ErrnoCode {
    int error;
    DWORD code;
};

// EIO and ENXIO are what a tty gives once its device has gone (a pulled adapter, a hung-up
// pseudo-terminal, a ttyS node without a UART): they become the code that a call on a
// vanished port gives, which counts as the port lost (driver/port_lost.cpp), and which an open
// reports as no such port. EAGAIN is what the exclusive lock gives when another program holds
// the port.
constexpr ErrnoCode kErrnoCodes[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {ENAMETOOLONG, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {EAGAIN, ERROR_SHARING_VIOLATION},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EBADF, ERROR_INVALID_HANDLE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOTTY, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ETIMEDOUT, ERROR_SEM_TIMEOUT},
    {ECANCELED, ERROR_OPERATION_ABORTED},
    {EIO, ERROR_DEVICE_NOT_CONNECTED},
    {ENXIO, ERROR_DEVICE_NOT_CONNECTED},
    {ENODEV, ERROR_DEVICE_NOT_CONNECTED},
    {EPIPE, ERROR_DEVICE_NOT_CONNECTED},
    {ESHUTDOWN, ERROR_DEVICE_NOT_CONNECTED},
};

} // namespace

DWORD ErrorFromErrno(int error) {
    for (const ErrnoCode &row : kErrnoCodes)
        if (row.error == error)
            return row.code;
    return ERROR_GEN_FAILURE;
}

BOOL Fail(DWORD code) {
    last_error = code;
    return FALSE;
}

BOOL FailWithErrno(int error) {
    return Fail(ErrorFromErrno(error));
}

} // namespace win32_linux::detail

DWORD GetLastError(void) {
    return win32_linux::detail::last_error;
}

void SetLastError(DWORD code) {
    win32_linux::detail::last_error = code;
}

// The Windows file and serial calls, each handing its work to the SerialPort behind the
// handle. Only serial devices are opened here, by their COM names.
#include "platform/win32/posix/com_names.h"
#include "platform/win32/posix/error_codes.h"
#include "platform/win32/posix/linux_extras.h"
#include "platform/win32/posix/serial_port.h"

using namespace win32_linux::detail;

namespace {

// Runs the call on the port behind the handle, or fails with ERROR_INVALID_HANDLE without running
// it. The local shared_ptr keeps the port alive until the call returns, even if another thread
// drops the handle meanwhile.
template <class Call> BOOL OnPort(HANDLE file, Call call) {
    std::shared_ptr<SerialPort> port = Find<SerialPort>(file);
    if (!port)
        return Fail(ERROR_INVALID_HANDLE);
    return call(*port);
}

} // namespace

// Goes from name to number to device path to open port, and sets the last error on each way out.
// Asking for neither GENERIC_READ nor GENERIC_WRITE is refused, as is any creation mode but
// OPEN_EXISTING.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES,
                   DWORD creation, DWORD, HANDLE template_file) {
    // Whether the handle is overlapped is not recorded: each call is overlapped exactly
    // when it is given an OVERLAPPED.
    if (creation != OPEN_EXISTING || template_file || !(access & (GENERIC_READ | GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const int number = ParseComName(name);
    // A name that is no COM name gives number 0 and so an empty path; a number without a device
    // ends the same way, and both report ERROR_FILE_NOT_FOUND.
    const std::string path = number > 0 ? win32_linux::ComDevicePath(number) : std::string();
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    // A share mode of 0 is how Windows callers ask for sole use, so it's passed on as a flag. The
    // reason for a failed open comes back through error.
    std::shared_ptr<SerialPort> port = SerialPort::Open(path, access, share_mode == 0, &error);
    if (!port) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return AddHandle(std::move(port));
}

BOOL SetupComm(HANDLE file, DWORD in_queue, DWORD out_queue) {
    // Capturing by reference is sound here and below because OnPort runs the lambda before it
    // returns.
    return OnPort(file, [&](SerialPort &port) { return port.setup(in_queue, out_queue); });
}

BOOL GetCommState(HANDLE file, LPDCB dcb) {
    // The caller's pointer is passed on unchecked; what a null one leads to is decided in
    // SerialPort.
    return OnPort(file, [&](SerialPort &port) { return port.get_state(dcb); });
}

BOOL SetCommState(HANDLE file, LPDCB dcb) {
    return OnPort(file, [&](SerialPort &port) { return port.set_state(dcb); });
}

BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    return OnPort(file, [&](SerialPort &port) { return port.get_timeouts(timeouts); });
}

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    return OnPort(file, [&](SerialPort &port) { return port.set_timeouts(timeouts); });
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    return OnPort(file, [&](SerialPort &port) { return port.purge(flags); });
}

BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT status) {
    return OnPort(file, [&](SerialPort &port) { return port.clear_error(errors, status); });
}

BOOL SetCommMask(HANDLE file, DWORD mask) {
    return OnPort(file, [&](SerialPort &port) { return port.set_mask(mask); });
}

BOOL WaitCommEvent(HANDLE file, LPDWORD mask, LPOVERLAPPED overlapped) {
    return OnPort(file, [&](SerialPort &port) { return port.wait_event(mask, overlapped); });
}

// Serves serial handles alone: one with no SerialPort behind it fails in OnPort before the buffer
// is touched.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped) {
    return OnPort(file,
                  [&](SerialPort &port) { return port.read(buffer, to_read, read, overlapped); });
}

BOOL WriteFile(HANDLE file, const void *buffer, DWORD to_write, LPDWORD written,
               LPOVERLAPPED overlapped) {
    return OnPort(
        file, [&](SerialPort &port) { return port.write(buffer, to_write, written, overlapped); });
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
    // Checked ahead of the handle, so a null OVERLAPPED reports ERROR_INVALID_PARAMETER even when
    // the handle is bad too.
    if (!overlapped)
        return Fail(ERROR_INVALID_PARAMETER);
    return OnPort(file, [&](SerialPort &port) {
        return port.overlapped_result(overlapped, transferred, wait);
    });
}

BOOL CancelIo(HANDLE file) {
    return OnPort(file, [&](SerialPort &port) { return port.cancel_io(); });
}

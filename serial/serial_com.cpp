#include "serial/serial_com.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Time-outs that make every read complete at once with what has arrived, and give every
// write five seconds in all, whatever its length.
constexpr COMMTIMEOUTS kTimeouts = {MAXDWORD, 0, 0, 0, 5000};

constexpr DWORD kCloseWaitMs = 100;
// The receive thread's pause after a wait that ended in failure: short beside a block's
// time-out, long beside what a failing wait costs.
constexpr std::chrono::milliseconds kFailedWaitPause{50};

OVERLAPPED WithOwnEvent() {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return overlapped;
}

// Closes a handle without disturbing the error that the caller is about to report.
void CloseKeepingError(HANDLE handle) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
}

} // namespace

// ---- _base_com ----------------------------------------------------------------------------

_base_com::_base_com() : dcb{}, timeouts(kTimeouts) {
    dcb.DCBlength = sizeof(DCB);
}

_base_com::~_base_com() {
    if (com_handle != INVALID_HANDLE_VALUE)
        CloseHandle(com_handle);
}

void _base_com::close() {
    if (com_handle == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(com_handle);
    com_handle = INVALID_HANDLE_VALUE;
}

// ---- _asyn_com ----------------------------------------------------------------------------

_asyn_com::_asyn_com() : read_ov(WithOwnEvent()), write_ov(WithOwnEvent()) {}

_asyn_com::~_asyn_com() {
    if (com_handle != INVALID_HANDLE_VALUE) {
        CloseHandle(com_handle);
        com_handle = INVALID_HANDLE_VALUE;
    }
    CloseHandle(read_ov.hEvent);
    CloseHandle(write_ov.hEvent);
}

bool _asyn_com::open() {
    if (com_handle != INVALID_HANDLE_VALUE)
        close(); // through the virtual table: a _thread_com stops its receive thread first

    // The device-namespace form reaches every COM number, not only COM1 to COM9.
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", port);
    com_handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (com_handle == INVALID_HANDLE_VALUE)
        return false; // GetLastError() tells the window why

    SetupComm(com_handle, in_queue_size, out_queue_size);
    // Settings the driver refuses, above all a rate the line cannot make, leave no open port:
    // at another rate the device would not understand a word.
    if (!SetCommState(com_handle, &dcb)) {
        CloseKeepingError(com_handle);
        com_handle = INVALID_HANDLE_VALUE;
        return false; // GetLastError() tells the window why
    }
    SetCommTimeouts(com_handle, &timeouts);
    PurgeComm(com_handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    return true;
}

int _asyn_com::read(char *buffer, int length) {
    if (com_handle == INVALID_HANDLE_VALUE || !buffer || length < 1)
        return 0;
    buffer[0] = 0;

    DWORD errors = 0;
    COMSTAT status{};
    // Without the status the queued count is unknown; reading nothing is the safe answer.
    if (!ClearCommError(com_handle, &errors, &status))
        return 0;
    if (errors != 0) {
        // The bytes around a line error cannot be trusted; the device sends its frame again.
        PurgeComm(com_handle, PURGE_RXABORT | PURGE_RXCLEAR);
        return 0;
    }
    if (status.cbInQue == 0)
        return 0;

    const DWORD wanted = std::min(static_cast<DWORD>(length - 1), status.cbInQue);
    if (wanted == 0)
        return 0;
    DWORD count = 0;
    if (!ReadFile(com_handle, buffer, wanted, &count, &read_ov)) {
        count = 0;
        if (GetLastError() == ERROR_IO_PENDING &&
            !GetOverlappedResult(com_handle, &read_ov, &count, FALSE)) {
            count = 0;
            if (GetLastError() == ERROR_IO_INCOMPLETE) {
                // The buffer is the caller's local: the read must be over before returning.
                CancelIo(com_handle);
                if (!GetOverlappedResult(com_handle, &read_ov, &count, TRUE))
                    count = 0;
            }
        }
    }
    buffer[count] = 0;
    return static_cast<int>(count);
}

int _asyn_com::write(const char *buffer, int length) {
    if (com_handle == INVALID_HANDLE_VALUE || !buffer || length < 1)
        return 0;

    DWORD errors = 0;
    if (ClearCommError(com_handle, &errors, nullptr) && errors != 0)
        PurgeComm(com_handle, PURGE_TXABORT | PURGE_TXCLEAR);

    // The layer below keeps its own copy of the bytes, so the caller may reuse its buffer
    // at once; the write finishes in the background and nobody waits for it.
    DWORD count = 0;
    if (WriteFile(com_handle, buffer, static_cast<DWORD>(length), &count, &write_ov))
        return static_cast<int>(count);
    return 0;
}

// ---- _thread_com --------------------------------------------------------------------------

_thread_com::_thread_com() : wait_ov(WithOwnEvent()) {}

_thread_com::~_thread_com() {
    _thread_com::close();
    CloseHandle(wait_ov.hEvent);
}

bool _thread_com::open() {
    if (!_asyn_com::open())
        return false;
    run_flag = true;
    thread_handle = CreateThread(nullptr, 0, com_thread_proc, this, 0, nullptr);
    if (!thread_handle) {
        run_flag = false;
        CloseKeepingError(com_handle);
        com_handle = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

void _thread_com::close() {
    if (com_handle == INVALID_HANDLE_VALUE)
        return;
    run_flag = false;
    SetCommMask(com_handle, 0); // ends the pending wait with an empty mask
    ResetEvent(wait_ov.hEvent);
    if (WaitForSingleObject(thread_handle, kCloseWaitMs) != WAIT_OBJECT_0 &&
        !TerminateThread(thread_handle, 0)) {
        // Where a thread cannot be killed, it must be allowed to end: it uses this object
        // and the port handle, so neither may go before it. Its wait has already been ended.
        WaitForSingleObject(thread_handle, INFINITE);
    }
    CloseHandle(com_handle);
    CloseHandle(thread_handle);
    thread_handle = nullptr;
    com_handle = INVALID_HANDLE_VALUE;
}

void _thread_com::notify() {
    const HWND window = notify_hwnd.load();
    if (window)
        PostMessageA(window, WM_PORT_DATA, static_cast<WPARAM>(port), 0);
}

void _thread_com::notify_if_bytes_wait() {
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(com_handle, &errors, &status) && status.cbInQue > notify_threshold)
        notify();
}

DWORD WINAPI _thread_com::com_thread_proc(LPVOID parameter) {
    _thread_com *self = static_cast<_thread_com *>(parameter);
    if (!SetCommMask(self->com_handle, EV_RXCHAR | EV_ERR))
        return 0;
    while (self->run_flag) {
        if (self->com_handle == INVALID_HANDLE_VALUE)
            break;
        DWORD mask = 0;
        bool waited = true;
        if (!WaitCommEvent(self->com_handle, &mask, &self->wait_ov)) {
            DWORD unused = 0;
            waited = GetLastError() == ERROR_IO_PENDING &&
                     GetOverlappedResult(self->com_handle, &self->wait_ov, &unused, TRUE);
        }
        if (!waited) {
            // A driver may end every wait in failure: Windows once an adapter is pulled out,
            // Wine on a pseudo-terminal, whose modem lines it cannot read. Look at the queue as
            // the wait would have, and pause a tick before the next wait, or the thread would
            // spin for as long as the port stays open.
            if (!self->run_flag)
                break;
            self->notify_if_bytes_wait();
            std::this_thread::sleep_for(kFailedWaitPause);
            continue;
        }
        if (mask & EV_ERR) {
            DWORD errors = 0;
            COMSTAT status{};
            ClearCommError(self->com_handle, &errors, &status);
        }
        if (mask & EV_RXCHAR)
            self->notify_if_bytes_wait();
    }
    return 0;
}

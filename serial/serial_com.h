// The serial port classes: _base_com holds the port number, handle and line settings,
// _asyn_com opens the device for overlapped I/O and reads and writes without blocking,
// _thread_com adds the receive thread that tells a window when bytes are waiting.
#pragma once

#include "platform/win32/win32.h"

#include <atomic>

// Posted by the receive thread when received bytes wait; wParam the port number, lParam 0.
constexpr UINT WM_PORT_DATA = WM_USER + 618;

class _base_com {
public:
    _base_com();
    virtual bool open() = 0;
    virtual ~_base_com();
    virtual void close();

    int port = 0;
    HANDLE com_handle = INVALID_HANDLE_VALUE;
    DCB dcb;
    DWORD in_queue_size = 8192;
    DWORD out_queue_size = 8192;
    COMMTIMEOUTS timeouts;
};

class _asyn_com : public _base_com {
public:
    _asyn_com();
    // Opens "\\.\COM<port>" exclusively with `dcb`'s line settings; on failure
    // GetLastError() holds the reason (ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION, ...).
    bool open() override;
    ~_asyn_com() override;

    // Takes what is queued now, at most length - 1 bytes, and stores a NUL behind them.
    int read(char *buffer, int length);
    // Hands the bytes to the driver and returns at once; the caller's buffer may be reused.
    int write(const char *buffer, int length);

    OVERLAPPED read_ov;
    OVERLAPPED write_ov;
};

class _thread_com : public _asyn_com {
public:
    _thread_com();
    bool open() override;
    ~_thread_com() override;
    // Ends the receive thread's wait and lets the thread finish before the handles go.
    void close() override;
    virtual void notify();

    HANDLE thread_handle = nullptr;
    std::atomic<HWND> notify_hwnd{nullptr};
    DWORD notify_threshold = 0;
    std::atomic<bool> run_flag{false};
    OVERLAPPED wait_ov;

private:
    // Calls notify() when more than notify_threshold bytes are queued.
    void notify_if_bytes_wait();
    static DWORD WINAPI com_thread_proc(LPVOID parameter);
};

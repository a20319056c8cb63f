#include "tools/flash/stop_signals.h"

#include <atomic>
#include <windows.h>

namespace {

// When the console window closes, the system ends the process as soon as the handler
// returns (and after about five seconds whatever it does): the handler holds on until the
// ports are closed, within that time.
constexpr DWORD kCloseGraceMs = 4500;

std::atomic<bool> g_raised{false};
std::atomic<Waker *> g_waker{nullptr};
HANDLE g_ports_closed = nullptr; // manual reset: set once the gang has let its ports go

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE; // log-off and shut-down: the next handler's (the default ends the process)
    g_raised = true;
    if (Waker *waker = g_waker.load())
        waker->Wake();
    if (event == CTRL_CLOSE_EVENT && g_ports_closed)
        WaitForSingleObject(g_ports_closed, kCloseGraceMs);
    return TRUE;
}

} // namespace

StopSignals::StopSignals(Waker &waker) {
    g_raised = false;
    g_waker = &waker;
    if (!g_ports_closed)
        g_ports_closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(g_ports_closed);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
    g_waker = nullptr;
    SetEvent(g_ports_closed);
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    // The event stays for the next run of the loop; a close handler may still be waiting on it.
}

bool StopSignals::Raised() const {
    return g_raised.load();
}

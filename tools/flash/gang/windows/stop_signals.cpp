#include "tools/flash/gang/stop_signals.h"

#include <atomic>
#include <csignal>
#include <windows.h>

namespace {

// Once the console closes (or the user logs off, or the system shuts down), the system ends
// the process as soon as the handler returns, and after about five seconds whatever it does:
// the handler holds on until the run's summary is out, within that time, and then leaves the
// main thread the rest of it to end the process with the run's own status.
constexpr DWORD kCloseGraceMs = 4500;

std::atomic<int> g_signal{0};
std::atomic<Waker *> g_waker{nullptr};
HANDLE g_summary_out = nullptr; // manual reset: set once the run has written its summary

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleControl(DWORD event) {
    int none = 0;
    g_signal.compare_exchange_strong(none, SIGINT); // every event stops the run as Ctrl-C does
    if (Waker *waker = g_waker.load())
        waker->Wake();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    const DWORD start = GetTickCount();
    if (g_summary_out)
        WaitForSingleObject(g_summary_out, kCloseGraceMs);
    const DWORD spent = GetTickCount() - start;
    if (spent < kCloseGraceMs)
        Sleep(kCloseGraceMs - spent); // main's return ends the process, and this wait with it
    return TRUE;
}

} // namespace

StopSignals::StopSignals(Waker &waker) {
    g_signal = 0;
    g_waker = &waker;
    if (!g_summary_out)
        g_summary_out = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(g_summary_out);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
    g_waker = nullptr;
    SetEvent(g_summary_out);
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    // The event stays for the next run; a close handler may still be waiting on it.
}

int StopSignals::Signal() const {
    return g_signal.load();
}

/*
 * Notes the first stop signal and wakes the loop. The state is file-wide because a signal handler
 * is handed no object, so only one StopSignals may live at a time.
 */
#include "tools/flash/gang/stop_signals.h"

#include <atomic>
#include <csignal>

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGTERM};
constexpr int kCount = sizeof kStopSignals / sizeof kStopSignals[0];

std::atomic<int> g_signal{0};
std::atomic<Waker *> g_waker{nullptr};
struct sigaction g_previous[kCount];

void OnStopSignal(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal); // the first request names the stop
    if (Waker *waker = g_waker.load())
        waker->Wake();
}

} // namespace

StopSignals::StopSignals(Waker &waker) {
    // Both are set before the handlers go in: a signal that comes at once finds the waker, and its
    // number is not wiped.
    g_signal = 0;
    g_waker = &waker;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kCount; ++i)
        sigaction(kStopSignals[i], &action, &g_previous[i]);
}

StopSignals::~StopSignals() {
    for (int i = 0; i < kCount; ++i)
        sigaction(kStopSignals[i], &g_previous[i], nullptr);
    // Cleared once the old handlers are back, so that no later signal reaches the waker through
    // here.
    g_waker = nullptr;
}

int StopSignals::Signal() const {
    return g_signal.load();
}

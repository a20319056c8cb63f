/*
 * Turns SIGINT and SIGTERM into a flag and a wake-up while a StopSignals object lives, then puts
 * the previous handlers back. Its state is global, so a second object alive at once would
 * overwrite the saved handlers and the waker.
 */
#include "tools/flash/stop_signals.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> g_raised{false};
std::atomic<Waker *> g_waker{nullptr};
struct sigaction g_previous_int, g_previous_term;

void OnStopSignal(int) {
    g_raised = true;
    if (Waker *waker = g_waker.load())
        waker->Wake();
}

} // namespace

StopSignals::StopSignals(Waker &waker) {
    g_raised = false;
    // Flag and waker are set before the handlers go in, so that even a signal arriving during
    // construction is kept and wakes the loop.
    g_waker = &waker;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_previous_int);
    sigaction(SIGTERM, &action, &g_previous_term);
}

StopSignals::~StopSignals() {
    // The handlers go back first: a signal during destruction then finds either our handler with
    // its waker or the previous one.
    sigaction(SIGINT, &g_previous_int, nullptr);
    sigaction(SIGTERM, &g_previous_term, nullptr);
    g_waker = nullptr;
}

bool StopSignals::Raised() const {
    return g_raised.load();
}

/*
 * Turns SIGINT and SIGTERM into a flag and a write to the waker's descriptor, both of which a
 * signal handler may do.
 */
#include "tools/flash/stop_signals.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <unistd.h>

namespace {

std::atomic<bool> g_raised{false};
std::atomic<int> g_wake_fd{-1};
struct sigaction g_previous_int, g_previous_term;

void OnStopSignal(int) {
    g_raised = true;
    const int fd = g_wake_fd.load();
    if (fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
}

} // namespace

StopSignals::StopSignals(Waker &waker) {
    g_raised = false;
    // Set before the handlers are installed, so the first signal already finds it; the destructor
    // undoes the two in reverse order.
    g_wake_fd = waker.fd();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_previous_int);
    sigaction(SIGTERM, &action, &g_previous_term);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &g_previous_int, nullptr);
    sigaction(SIGTERM, &g_previous_term, nullptr);
    g_wake_fd = -1;
}

bool StopSignals::Raised() const {
    return g_raised.load();
}

/*
 * Wakes a sleeping loop through an eventfd, whose counter remembers a Wake made before WaitUntil
 * begins.
 */
#include "tools/flash/waker.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Non-blocking, so the read in WaitUntil returns at once after a timeout.
Waker::Waker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Waker::~Waker() {
    if (fd_ >= 0)
        ::close(fd_);
}

void Waker::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void Waker::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto left = deadline - steady_clock::now();
    if (left > steady_clock::duration::zero()) {
        // ppoll takes the wait to the microsecond; poll's milliseconds would round a tick off.
        const auto us = duration_cast<microseconds>(left).count();
        // 1500250 µs becomes 1 s and 500250000 ns.
        const timespec wait{static_cast<time_t>(us / 1000000),
                            static_cast<long>(us % 1000000) * 1000};
        pollfd p{fd_, POLLIN, 0};
        ppoll(&p, 1, &wait, nullptr);
    }
    uint64_t count = 0;
    // One read resets the counter, so several wake-ups end one wait.
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

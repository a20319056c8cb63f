#include "tools/flash/gang/waker.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

Waker::Waker() : native_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Waker::~Waker() {
    if (native_ >= 0)
        ::close(static_cast<int>(native_));
}

void Waker::Wake() {
    // write() is async-signal-safe: a signal handler may call this.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(native_), &one, sizeof one);
}

void Waker::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const int fd = static_cast<int>(native_);
    const auto left = deadline - steady_clock::now();
    if (left > steady_clock::duration::zero()) {
        // ppoll takes the wait to the microsecond; poll's milliseconds would round a tick off.
        const auto us = duration_cast<microseconds>(left).count();
        const timespec wait{static_cast<time_t>(us / 1000000),
                            static_cast<long>(us % 1000000) * 1000};
        pollfd p{fd, POLLIN, 0};
        ppoll(&p, 1, &wait, nullptr);
    }
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
}

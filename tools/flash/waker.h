// What wakes the gang's loop: a port's receive thread with bytes waiting, or a stop signal.
// An eventfd, so that a signal handler may wake it too.
#pragma once

#include <chrono>

class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker &) = delete;
    Waker &operator=(const Waker &) = delete;

    // Safe from any thread and from a signal handler.
    void Wake();
    // Sleeps until woken or until `deadline`; takes every wake-up made so far.
    void WaitUntil(std::chrono::steady_clock::time_point deadline);
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

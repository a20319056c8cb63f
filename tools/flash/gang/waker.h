// What wakes the gang's loop: a port's receive thread with bytes waiting, or a stop request
// (a signal on POSIX, a console control event on Windows). An eventfd on POSIX, an event
// object on Windows: both may be set from a signal handler or the console's handler thread.
#pragma once

#include <chrono>
#include <cstdint>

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

private:
    intptr_t native_ = -1; // the eventfd (posix/waker.cpp) or the event's HANDLE (windows/)
};

// Bounded waiting for the window's own thread: runs Qt's events until a condition holds or
// the limit passes. Tests never sleep a fixed time.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>

namespace qz_test {

template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the events that are already queued, without waiting for more.
inline void DrainEvents() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace qz_test

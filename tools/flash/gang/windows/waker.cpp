#include "tools/flash/gang/waker.h"

#include <windows.h>

namespace {

HANDLE EventOf(intptr_t native) {
    return reinterpret_cast<HANDLE>(native);
}

} // namespace

// Auto-reset: the wait that sees the event set also clears it, so wake-ups made before a wait
// end that wait at once and are all taken by it.
Waker::Waker()
    : native_(reinterpret_cast<intptr_t>(CreateEventW(nullptr, FALSE, FALSE, nullptr))) {}

Waker::~Waker() {
    if (EventOf(native_))
        CloseHandle(EventOf(native_));
}

void Waker::Wake() {
    SetEvent(EventOf(native_));
}

void Waker::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto left = deadline - steady_clock::now();
    // Whole milliseconds, rounded up: rounding down would wake before the tick is due and
    // spin through a loop turn that has nothing to do.
    const auto ms = left > steady_clock::duration::zero() ? ceil<milliseconds>(left).count() : 0;
    WaitForSingleObject(EventOf(native_), static_cast<DWORD>(ms));
}

// Events and threads as kernel objects that WaitForSingleObject can wait on.
#pragma once

#include "platform/win32/posix/handle_table.h"

#include <condition_variable>
#include <mutex>

namespace win32_linux::detail {

class Event : public KernelObject {
public:
    Event(bool manual_reset, bool signalled) : manual_reset_(manual_reset), signalled_(signalled) {}
    void set();
    void reset();
    DWORD wait(DWORD milliseconds) override;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const bool manual_reset_;
    bool signalled_;
};

// Signals (or resets) the event behind a handle; a closed or foreign handle is ignored, so
// an operation that completes after its caller has gone harms nothing.
void SignalEvent(HANDLE event);
void ResetEventIfAny(HANDLE event);

class Thread : public KernelObject {
public:
    void finish(DWORD exit_code);
    DWORD wait(DWORD milliseconds) override;
    // STILL_ACTIVE while running.
    DWORD exit_code();

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool finished_ = false;
    DWORD exit_code_ = STILL_ACTIVE;
};

} // namespace win32_linux::detail

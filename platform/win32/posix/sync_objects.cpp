/*
 * Implements waitable events and threads, each a flag guarded by its own mutex and paired with a
 * condition variable, and the Windows-style calls that reach them through handles. Waits share one
 * helper that tests the flag under the lock, so a signal given before the wait starts is not lost.
 * CreateThread ties the two ends together: the new thread runs the caller's routine and hands its
 * return value to finish(), which wakes the waiters and makes the exit code readable.
 */
#include "platform/win32/posix/sync_objects.h"
#include "platform/win32/posix/error_codes.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace win32_linux::detail {

namespace {

// Waits on `cv` until `ready()` or the time-out; INFINITE waits for good.
template <class Ready>
bool WaitFor(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, DWORD milliseconds,
             Ready ready) {
    // INFINITE is 0xFFFFFFFF; taken as a plain count of milliseconds it would end the wait after
    // about 49.7 days.
    if (milliseconds == INFINITE) {
        cv.wait(lock, ready);
        return true;
    }
    // The result is the value of ready() at the end, so 0 ms is a poll, and a state that turns
    // true right at the deadline still counts.
    return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

} // namespace

void Event::set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    changed_.notify_all();
}

void Event::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

DWORD Event::wait(DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitFor(lock, changed_, milliseconds, [this] { return signalled_; }))
        return WAIT_TIMEOUT;
    // Cleared under the same lock that saw it set, so one set() lets a single waiter through an
    // auto-reset event although notify_all wakes them all; the others find it false and go on
    // waiting.
    if (!manual_reset_)
        signalled_ = false;
    return WAIT_OBJECT_0;
}

void SignalEvent(HANDLE event) {
    if (auto found = Find<Event>(event))
        found->set();
}

void ResetEventIfAny(HANDLE event) {
    if (auto found = Find<Event>(event))
        found->reset();
}

void Thread::finish(DWORD exit_code) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    exit_code_ = exit_code;
    ended_.notify_all();
}

DWORD Thread::wait(DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return WaitFor(lock, ended_, milliseconds, [this] { return finished_; }) ? WAIT_OBJECT_0
                                                                             : WAIT_TIMEOUT;
}

DWORD Thread::exit_code() {
    std::lock_guard<std::mutex> lock(mutex_);
    return exit_code_;
}

} // namespace win32_linux::detail

using namespace win32_linux::detail;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
    if (name) { // named events are shared between processes; nothing here needs them
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return AddHandle(std::make_shared<Event>(manual_reset != FALSE, initial_state != FALSE));
}

BOOL SetEvent(HANDLE event) {
    auto found = Find<Event>(event);
    if (!found)
        return Fail(ERROR_INVALID_HANDLE);
    found->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto found = Find<Event>(event);
    if (!found)
        return Fail(ERROR_INVALID_HANDLE);
    found->reset();
    return TRUE;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD thread_id) {
    static std::atomic<DWORD> next_id{1};
    if (!start || flags != 0) { // suspended start is not offered
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>();
    try {
        // The thread holds its own reference: closing the handle never frees what it uses.
        std::thread([thread, start, parameter] { thread->finish(start(parameter)); }).detach();
    } catch (const std::system_error &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The thread is already running here, so its routine may start, or even end, before the id is
    // stored or the handle exists; a later wait still succeeds because finished_ stays true.
    if (thread_id)
        *thread_id = next_id++;
    return AddHandle(thread);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
    auto found = Find<Thread>(thread);
    if (!found || !exit_code)
        return Fail(ERROR_INVALID_HANDLE);
    *exit_code = found->exit_code();
    return TRUE;
}

BOOL TerminateThread(HANDLE thread, DWORD) {
    auto found = Find<Thread>(thread);
    if (!found)
        return Fail(ERROR_INVALID_HANDLE);
    // Killing a thread would leave its locks held and its objects half-changed; a thread
    // that has already ended is all there is to "terminate".
    if (found->wait(0) == WAIT_OBJECT_0)
        return TRUE;
    return Fail(ERROR_NOT_SUPPORTED);
}

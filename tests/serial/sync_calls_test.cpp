// Threads, events and posted messages as the serial classes use them.
#include "tests/serial/serial_test_util.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace qz_test;

namespace {

// Holds back the threads started by the tests below; each of those tests sets it to false before
// creating its thread, since an earlier test leaves it true.
std::atomic<bool> release{false};

// The exit code is the thread argument itself, so passing 42 makes GetExitCodeThread report 42
// once the thread has ended.
DWORD WINAPI WaitForRelease(LPVOID code) {
    while (!release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(code));
}

} // namespace

TEST(Threads, WaitSeesTheEndAndTerminateRefusesARunningThread) {
    release = false;
    HANDLE thread =
        CreateThread(nullptr, 0, WaitForRelease, reinterpret_cast<LPVOID>(42), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_FALSE(TerminateThread(thread, 0)) << "killing a thread is not safe here";
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    release = true;
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(TerminateThread(thread, 0)) << "an ended thread is no harm";
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
    release = false;
    HANDLE thread = CreateThread(nullptr, 0, WaitForRelease, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Counted after creation, so the worker is included: the count must hold across CloseHandle
    // and fall by one only after the release.
    const int running = ThreadCount();
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(ThreadCount(), running);
    release = true;
    EXPECT_TRUE(PollUntil([&] { return ThreadCount() == running - 1; }));
}

TEST(Events, ManualAndAutoReset) {
    struct Row {
        const char *name;
        BOOL manual;
        DWORD second_wait; // after one successful wait
    };
    // Without a reset in between, a manual event satisfies the second wait as well, while an auto
    // event was used up by the first and times out.
    const Row rows[] = {{"manual reset", TRUE, WAIT_OBJECT_0}, {"auto reset", FALSE, WAIT_TIMEOUT}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        HANDLE event = CreateEventA(nullptr, row.manual, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        // Either order passes: if SetEvent runs before the wait begins, the event stays signalled
        // until the wait takes it.
        std::thread setter([&] { SetEvent(event); });
        EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
        setter.join();
        EXPECT_EQ(WaitForSingleObject(event, 0), row.second_wait);
        ASSERT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
        EXPECT_FALSE(SetEvent(event));
    }
}

TEST(PostMessage, ReachesARegisteredWindowOnlyWhileRegistered) {
    auto recorder = std::make_unique<MessageRecorder>();
    // Taken now because the recorder is destroyed before the later posts, which need the old
    // handle value.
    const HWND window = recorder->hwnd();
    std::thread poster([&] { EXPECT_TRUE(PostMessageA(window, 0x66A, 12, 0)); });
    poster.join();
    // There is no wait_for here: the sink must have run by the time PostMessageA returned in the
    // joined thread.
    ASSERT_EQ(recorder->count(), 1u);
    EXPECT_EQ(recorder->messages()[0].message, 0x66Au);
    EXPECT_EQ(recorder->messages()[0].wparam, 12u);
    EXPECT_EQ(recorder->messages()[0].lparam, 0);

    recorder.reset(); // unregisters
    EXPECT_FALSE(PostMessageA(window, 0x66A, 12, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessageA(nullptr, 0x66A, 12, 0));
}

namespace {

// A sink that stays inside its call until told to leave.
struct SlowSink {
    std::atomic<bool> entered{false}, leave{false}, left{false};
    static void Call(void *context, UINT, WPARAM, LPARAM) {
        auto *self = static_cast<SlowSink *>(context);
        self->entered = true;
        while (!self->leave)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        self->left = true;
    }
};

} // namespace

TEST(PostMessage, UnregisterWaitsForAPostInProgress) {
    SlowSink sink;
    // The address serves only as a distinct handle value; the sink gets its object through the
    // context argument.
    HWND window = reinterpret_cast<HWND>(&sink);
    win32_linux::RegisterWindow(window, &SlowSink::Call, &sink);
    std::thread poster([&] { PostMessageA(window, 0x66A, 1, 0); });
    // Unregistering must start only once the sink is running; otherwise it could finish first and
    // the test would show nothing about waiting.
    ASSERT_TRUE(PollUntil([&] { return sink.entered.load(); }));

    std::atomic<bool> unregistered{false};
    std::thread closer([&] {
        win32_linux::UnregisterWindow(window);
        unregistered = true;
        EXPECT_TRUE(sink.left) << "the window went while its sink still ran";
    });
    // The expected result is the poll running out: for 100 ms the closer must not get past
    // UnregisterWindow.
    EXPECT_FALSE(PollUntil([&] { return unregistered.load(); }, std::chrono::milliseconds(100)));
    sink.leave = true;
    poster.join();
    closer.join();
    EXPECT_TRUE(unregistered);
}

// The port classes on a real pseudo-terminal: open and close, the receive thread and its
// notifications, reads and writes as the window makes them.
#include "serial/serial_com.h"
#include "tests/serial/serial_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qz_test;

namespace {

// Gives each test a pseudo-terminal linked as COM6 and a port object set to 19200 baud, 8 data
// bits, no parity and one stop bit. The port starts closed, so each test opens it at the moment it
// needs.
class SerialCom : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(link.ok());
        com.port = link.number;
        com.dcb.BaudRate = 19200;
        com.dcb.ByteSize = 8;
        com.dcb.Parity = 0;
        com.dcb.StopBits = 0;
    }

    // Waits until `count` received bytes are queued at the port.
    bool queued(DWORD count) {
        // ClearCommError reports the queue length without taking any bytes, so polling leaves the
        // data for the read under test. A failed call counts as not yet queued, and the poll goes
        // on until its time runs out.
        return PollUntil([&] {
            DWORD errors = 0;
            COMSTAT status{};
            return ClearCommError(com.com_handle, &errors, &status) && status.cbInQue >= count;
        });
    }
    DWORD queue_now() {
        DWORD errors = 0;
        COMSTAT status{};
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(ClearCommError(com.com_handle, &errors, &status));
        return status.cbInQue;
    }

    // Declared before com, so the port is destroyed, and thereby closed, while its terminal still
    // exists.
    LinkedPty link{6};
    _thread_com com;
};

} // namespace

TEST(SerialComConstruction, StartsClosedWithItsSettings) {
    _thread_com com;
    EXPECT_EQ(com.com_handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(com.thread_handle, nullptr);
    EXPECT_EQ(com.notify_hwnd.load(), nullptr);
    EXPECT_EQ(com.notify_threshold, 0u);
    EXPECT_FALSE(com.run_flag.load());
    EXPECT_EQ(com.dcb.DCBlength, 28u);
    // Compares the whole structure at once, so a default set in any other field, bit flags
    // included, is noticed.
    DCB zero{};
    zero.DCBlength = 28;
    EXPECT_EQ(std::memcmp(&com.dcb, &zero, sizeof zero), 0) << "every other DCB field is 0";
    EXPECT_EQ(com.in_queue_size, 8192u);
    EXPECT_EQ(com.out_queue_size, 8192u);
    // MAXDWORD here with both read totals at 0 is the Windows setting for a read that returns at
    // once with whatever is queued, even nothing. Any other combination could make a read wait.
    EXPECT_EQ(com.timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(com.timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(com.timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(com.timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(com.timeouts.WriteTotalTimeoutConstant, 5000u);
    // Reading, writing and waiting each need an event of their own, because they can be pending at
    // the same time. The zero timeout only polls: WAIT_TIMEOUT means the event starts unsignalled.
    for (const OVERLAPPED *ov : {&com.read_ov, &com.write_ov, &com.wait_ov}) {
        EXPECT_NE(ov->hEvent, nullptr);
        EXPECT_EQ(WaitForSingleObject(ov->hEvent, 0), WAIT_TIMEOUT);
    }
}

TEST_F(SerialCom, OpensAtTheRateGivenAndClosesAgain) {
    // 31250 and 250000 have no termios speed constant, so they cover the path for arbitrary rates
    // beside the standard ones. The same object is opened and closed for each rate, so every round
    // also tests reopening.
    const DWORD rates[] = {4800, 19200, 115200, 31250, 250000};
    for (DWORD rate : rates) {
        SCOPED_TRACE(std::to_string(rate) + " baud");
        com.dcb.BaudRate = rate;
        ASSERT_TRUE(com.open()) << GetLastError();
        EXPECT_NE(com.com_handle, INVALID_HANDLE_VALUE);
        EXPECT_NE(com.thread_handle, nullptr);
        // Asks the line itself rather than com.dcb, which would only repeat what was put in.
        DCB got{};
        ASSERT_TRUE(GetCommState(com.com_handle, &got));
        EXPECT_EQ(got.BaudRate, rate);
        EXPECT_EQ(got.StopBits, ONESTOPBIT);
        EXPECT_EQ(got.fDtrControl, DTR_CONTROL_DISABLE);
        com.close();
        EXPECT_EQ(com.com_handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(com.thread_handle, nullptr);
        com.close(); // a second close does nothing
        EXPECT_EQ(com.com_handle, INVALID_HANDLE_VALUE);
    }
}

TEST_F(SerialCom, FailedOpenLeavesItClosedWithTheReason) {
    struct Row {
        int port;
        DWORD error;
    };
    // A number with no link, zero and a negative number must all end as a missing file, not as
    // some other error.
    const Row rows[] = {
        {99999, ERROR_FILE_NOT_FOUND}, {0, ERROR_FILE_NOT_FOUND}, {-3, ERROR_FILE_NOT_FOUND}};
    for (const Row &row : rows) {
        SCOPED_TRACE("COM" + std::to_string(row.port));
        com.port = row.port;
        EXPECT_FALSE(com.open());
        EXPECT_EQ(GetLastError(), row.error);
        EXPECT_EQ(com.com_handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(com.thread_handle, nullptr);
    }
}

// Settings the line refuses leave no open port behind, only the reason.
TEST_F(SerialCom, RefusedLineSettingsLeaveThePortClosed) {
    struct Row {
        const char *name;
        BYTE byte_size;
        BYTE stop_bits;
        DWORD error;
    };
    const Row rows[] = {
        {"nine data bits", 9, ONESTOPBIT, ERROR_INVALID_PARAMETER},
        {"no data bits", 0, ONESTOPBIT, ERROR_INVALID_PARAMETER},
        {"one and a half stop bits", 8, ONE5STOPBITS, ERROR_NOT_SUPPORTED},
    };
    // Only the size and stop bits change between rows; the port and rate are valid, so the refusal
    // comes after the device has been found.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        com.dcb.ByteSize = row.byte_size;
        com.dcb.StopBits = row.stop_bits;
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(com.open());
        EXPECT_EQ(GetLastError(), row.error);
        EXPECT_EQ(com.com_handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(com.thread_handle, nullptr);
    }
    // Both fields still hold the last row's values and must be valid again before the final open.
    com.dcb.ByteSize = 8;
    com.dcb.StopBits = ONESTOPBIT;
    EXPECT_TRUE(com.open()) << "the refused opens left nothing held: " << GetLastError();
}

TEST_F(SerialCom, SecondExclusiveOpenerIsRefusedUntilTheFirstCloses) {
    ASSERT_TRUE(com.open());
    _thread_com other;
    other.port = link.number;
    other.dcb.BaudRate = 19200;
    other.dcb.ByteSize = 8;
    EXPECT_FALSE(other.open());
    // The second opener learns that the port is in use, which is a different error from a port
    // that does not exist.
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(other.com_handle, INVALID_HANDLE_VALUE);
    com.close();
    // The object whose open was refused is used again, so the failure must have left it fit for
    // another try.
    EXPECT_TRUE(other.open());
}

TEST_F(SerialCom, OpenOnAnOpenPortStartsAfresh) {
    // Taken before the first open, so the later counts measure only the threads the port adds.
    const int closed = ThreadCount();
    ASSERT_TRUE(com.open());
    // The receive thread and, once it waits, the port's own thread.
    ASSERT_TRUE(PollUntil([&] { return ThreadCount() == closed + 2; }));
    MessageRecorder window;
    // No close comes first. The open has to let go of its own handle, or the exclusive hold would
    // refuse it, and has to end the old receive thread, or the count would stay above closed + 2.
    ASSERT_TRUE(com.open()) << "reopened";
    EXPECT_TRUE(PollUntil([&] { return ThreadCount() == closed + 2; }))
        << "the old receive thread was stopped";
    // Set after the reopen, while the new receive thread is running; the message that follows
    // shows that this thread picks up the change.
    com.notify_hwnd = window.hwnd();
    ASSERT_TRUE(link.pty.write("ping"));
    ASSERT_TRUE(window.wait_for(1));
    char buffer[256];
    EXPECT_EQ(com.read(buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "ping");
}

TEST_F(SerialCom, ReadTakesAtMostLengthMinusOneAndLeavesTheRest) {
    struct Row {
        int queued, length, expected;
    };
    const Row rows[] = {
        {300, 256, 255}, // the window's buffer: one byte is kept for the NUL
        {10, 1, 0},      // no room at all: nothing taken
        {10, 256, 10},   {10, 5, 4}, {0, 256, 0},
    };
    ASSERT_TRUE(com.open());
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.queued) + " queued, length " + std::to_string(row.length));
        std::string sent(row.queued, '\0');
        // A running alphabet makes bytes that are lost, repeated or shifted show up in the
        // comparison.
        for (int i = 0; i < row.queued; ++i)
            sent[i] = static_cast<char>('A' + i % 26);
        ASSERT_TRUE(link.pty.write(sent));
        ASSERT_TRUE(queued(row.queued));

        char buffer[512];
        // Marks the buffer so that both ends of the write can be checked. With 10 queued and
        // length 5, read returns 4, buffer[4] is the NUL and buffer[5] must still be 'Z'.
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(com.read(buffer, row.length), row.expected);
        EXPECT_EQ(std::string(buffer, row.expected), sent.substr(0, row.expected));
        EXPECT_EQ(buffer[row.expected], 0) << "a NUL behind the bytes";
        EXPECT_EQ(buffer[row.length], 'Z') << "nothing written past the buffer";
        // What did not fit must stay queued: 300 sent less 255 read leaves 45.
        EXPECT_EQ(queue_now(), static_cast<DWORD>(row.queued - row.expected));
        // Drops the remainder, so the next row's count starts from an empty queue.
        ASSERT_TRUE(PurgeComm(com.com_handle, PURGE_RXCLEAR));
    }
}

TEST_F(SerialCom, ReadAndWriteOnAClosedPortDoNothing) {
    // A closed port differs from an open one with nothing queued: the empty read in the test above
    // puts a NUL at the start, while this one must not touch the buffer.
    char buffer[8] = "keepme";
    EXPECT_EQ(com.read(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "keepme") << "the buffer is left untouched";
    EXPECT_EQ(com.write("abc", 3), 0);

    // Repeats the checks after a close, since a port that was once open could still hold a stale
    // handle.
    ASSERT_TRUE(com.open());
    com.close();
    EXPECT_EQ(com.read(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "keepme");
    EXPECT_EQ(com.write("abc", 3), 0);
    EXPECT_EQ(link.pty.read(1, std::chrono::milliseconds(100)), "") << "nothing was sent";
}

TEST_F(SerialCom, WritesGoOutWholeAndInOrderWhileTheCallerGoesOn) {
    ASSERT_TRUE(com.open());
    // The device reads nothing until every write has returned, far more than the line
    // buffers: a write that waited for the line would never return.
    constexpr int kFrames = 100;
    // With 100 frames this makes 205700 bytes.
    constexpr int kFrameSize = 2057;
    std::string expected;
    char frame[kFrameSize];
    for (int i = 0; i < kFrames; ++i) {
        // The frame number shifts the start of the pattern, so swapped frames differ. The j / 256
        // term keeps it from repeating inside a frame: bytes 256 apart differ by one.
        for (int j = 0; j < kFrameSize; ++j)
            frame[j] = static_cast<char>(i * 31 + j * 7 + j / 256);
        // A write on a closed port returns 0 too, so this value alone does not show success; the
        // comparison of the bytes at the end does.
        EXPECT_EQ(com.write(frame, kFrameSize), 0) << "completed later, in the background";
        expected.append(frame, kFrameSize);
        std::memset(frame, 0xEE, sizeof frame); // the caller reuses its buffer at once
    }
    const std::string got = link.pty.read(expected.size(), std::chrono::seconds(20));
    ASSERT_EQ(got.size(), expected.size());
    // A plain truth check keeps the two long binary strings out of the failure message.
    EXPECT_TRUE(got == expected) << "frames interleaved, reordered or corrupted";
}

TEST_F(SerialCom, AFrameWrittenJustBeforeCloseStillGoesOut) {
    ASSERT_TRUE(com.open());
    const std::string frame = "\xA5\x01run\x5A";
    EXPECT_EQ(com.write(frame.data(), static_cast<int>(frame.size())), 0);
    // The write may have returned before its bytes left, so close has to let pending output finish
    // instead of cancelling it.
    com.close();
    EXPECT_EQ(link.pty.read(frame.size()), frame);
}

TEST_F(SerialCom, NotifiesOnlyOnceAWindowIsSetAndThenForEachArrival) {
    MessageRecorder window;
    ASSERT_TRUE(com.open());
    ASSERT_TRUE(link.pty.write("early"));
    ASSERT_TRUE(queued(5));
    // Five bytes are queued and nobody reads them. A thread that kept waking for them would use up
    // processor time during the 300 ms wait, so less than 0.05 s means it sleeps.
    const double cpu_before = ProcessCpuSeconds();
    EXPECT_FALSE(window.wait_for(1, std::chrono::milliseconds(300))) << "no window was named yet";
    EXPECT_LT(ProcessCpuSeconds() - cpu_before, 0.05)
        << "the receive thread spins on bytes it has already reported";

    com.notify_hwnd = window.hwnd();
    ASSERT_TRUE(link.pty.write("+late"));
    ASSERT_TRUE(window.wait_for(1));
    const auto first = window.messages()[0];
    EXPECT_EQ(first.message, WM_PORT_DATA);
    EXPECT_EQ(first.wparam, static_cast<WPARAM>(link.number));
    EXPECT_EQ(first.lparam, 0);
    char buffer[256];
    // The message may arrive when only part of "+late" has, so the full ten bytes are awaited
    // before the single read that must return them all.
    ASSERT_TRUE(PollUntil([&] { return queue_now() == 10; }));
    EXPECT_EQ(com.read(buffer, sizeof buffer), 10);
    EXPECT_STREQ(buffer, "early+late");

    // Counts from here because the earlier arrivals may have caused more than one message.
    const std::size_t before = window.count();
    ASSERT_TRUE(link.pty.write("next"));
    ASSERT_TRUE(window.wait_for(before + 1));
    ASSERT_TRUE(queued(4));
    EXPECT_EQ(com.read(buffer, sizeof buffer), 4);
}

TEST_F(SerialCom, BytesLeftByAFullBufferAreNotifiedAgain) {
    MessageRecorder window;
    ASSERT_TRUE(com.open());
    com.notify_hwnd = window.hwnd();
    ASSERT_TRUE(link.pty.write(std::string(300, 'q')));
    ASSERT_TRUE(queued(300));
    ASSERT_TRUE(window.wait_for(1));
    const std::size_t before = window.count();
    char buffer[256];
    EXPECT_EQ(com.read(buffer, sizeof buffer), 255);
    // Nothing new is sent after the first read, so this message can only concern bytes already
    // queued. Without it, a window that reads once per message would leave the last 45 until more
    // data came.
    ASSERT_TRUE(window.wait_for(before + 1)) << "45 bytes still wait";
    EXPECT_EQ(com.read(buffer, sizeof buffer), 45);
}

TEST_F(SerialCom, ReceiveThreadIsGoneWithinTheCloseBound) {
    const int threads = ThreadCount();
    ASSERT_TRUE(com.open());
    // Waits until a thread is really running; closing earlier could pass without having stopped
    // anything.
    ASSERT_TRUE(PollUntil([&] { return ThreadCount() > threads; }));
    const auto start = std::chrono::steady_clock::now();
    com.close();
    const auto took = std::chrono::steady_clock::now() - start;
    // The bound matters because close runs on the caller's thread, which in the program would be
    // held up for as long.
    EXPECT_LT(took, std::chrono::milliseconds(100));
    EXPECT_TRUE(PollUntil([&] { return ThreadCount() == threads; }))
        << "receive and port threads both ended";
}

TEST_F(SerialCom, VanishedDeviceMakesNothingSpinAndCloseStillWorks) {
    MessageRecorder window;
    ASSERT_TRUE(com.open());
    com.notify_hwnd = window.hwnd();
    ASSERT_TRUE(link.pty.write("bye"));
    ASSERT_TRUE(window.wait_for(1));
    // Closing the master hangs up the line; the slave end held by the test is closed too, leaving
    // the port as the last user of the terminal.
    link.pty.close_master();
    link.pty.close_slave();

    char buffer[256];
    // On a dead device both calls must return 0 at once, although the handle is still open.
    EXPECT_EQ(com.read(buffer, sizeof buffer), 0);
    EXPECT_EQ(com.write("x", 1), 0);

    // Whether the port noticed the hang-up by itself or through the calls above, the
    // receive thread must now sleep, not fail its wait again and again: a fixed second, since
    // the claim is what the thread does within it.
    const double cpu_before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(ProcessCpuSeconds() - cpu_before, 0.2) << "a thread spins on the dead port";

    // Counted after the hang-up, when it is not certain how many of the port's threads still run,
    // so the check asks only for fewer.
    const int threads = ThreadCount();
    com.close();
    EXPECT_EQ(com.com_handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(PollUntil([&] { return ThreadCount() < threads; }));
}

TEST_F(SerialCom, DestroyingAnOpenPortClosesIt) {
    {
        _thread_com scoped;
        scoped.port = link.number;
        scoped.dcb.BaudRate = 9600;
        scoped.dcb.ByteSize = 8;
        // The scope ends without a close, which leaves the release of the device to the
        // destructor. If that kept the exclusive hold, the open below, from another object, would
        // be refused.
        ASSERT_TRUE(scoped.open());
    }
    EXPECT_TRUE(com.open()) << "the device is free again";
}

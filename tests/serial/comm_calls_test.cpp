// The Windows serial calls on a real pseudo-terminal: opening, line settings, reads that
// never wait, writes that never block, event waits that neither miss nor repeat arrivals,
// and a device that vanishes.
#include "tests/serial/serial_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace qz_test;

namespace {

// MAXDWORD as the read interval with both read totals zero makes ReadFile return at once with
// whatever is queued, even nothing. The last field is the write limit, 5000 ms, after which a
// write that cannot go out is given up.
constexpr COMMTIMEOUTS kImmediateReads = {MAXDWORD, 0, 0, 0, 5000};

// An open, overlapped COM port on a pseudo-terminal, closed at the end of the test.
class CommCalls : public ::testing::Test {
protected:
    // The ASSERTs stop the set-up at the first failure, and port keeps INVALID_HANDLE_VALUE unless
    // the open succeeded, so TearDown can tell whether there is a handle to close.
    void SetUp() override {
        ASSERT_TRUE(link.ok());
        port = OpenCom(link.name());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = 115200;
        dcb.ByteSize = 8;
        ASSERT_TRUE(SetCommState(port, &dcb));
        COMMTIMEOUTS timeouts = kImmediateReads;
        ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
        // Manual-reset events that start unsignalled. Reading, writing and event waiting have a
        // structure apiece because a wait may stay pending while the same test reads or writes.
        for (OVERLAPPED *ov : {&read_ov, &write_ov, &wait_ov})
            ov->hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        // The port goes first: closing it ends operations still pending, and these may signal the
        // events closed below. A test that closes the port itself must set it to
        // INVALID_HANDLE_VALUE.
        if (port != INVALID_HANDLE_VALUE)
            CloseHandle(port);
        for (OVERLAPPED *ov : {&read_ov, &write_ov, &wait_ov})
            CloseHandle(ov->hEvent);
    }

    DWORD queued() {
        DWORD errors = 0;
        COMSTAT status{};
        EXPECT_TRUE(ClearCommError(port, &errors, &status));
        return status.cbInQue;
    }
    // Waits (boundedly) until the port has `count` bytes queued.
    bool arrived(DWORD count) {
        // Bytes written at the device's end take a moment to reach the port's queue, so tests call
        // this before they read, purge or count.
        return PollUntil([&] { return queued() >= count; });
    }
    // Starts an overlapped wait; true when it is still pending.
    bool wait_pends(DWORD *mask) {
        *mask = 0xDEAD;
        // TRUE means that an event was already there and the call completed at once, so nothing is
        // pending. Otherwise the mask is filled in when the wait ends, so the caller's variable
        // must live until then. The odd start value shows whether it was written.
        if (WaitCommEvent(port, mask, &wait_ov))
            return false;
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        return true;
    }
    bool still_pending() {
        DWORD n = 0;
        if (GetOverlappedResult(port, &wait_ov, &n, FALSE))
            return false;
        // A wait that ended in failure also gives FALSE above. The error code tells it from one
        // that is still running.
        return GetLastError() == ERROR_IO_INCOMPLETE;
    }
    // Asks for up to count bytes and cuts the buffer to what came. An empty queue is a successful
    // read of zero bytes, not a failure.
    std::string read_now(DWORD count) {
        std::string buffer(count, '\0');
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(port, buffer.data(), count, &got, &read_ov));
        buffer.resize(got);
        return buffer;
    }

    LinkedPty link{4};
    HANDLE port = INVALID_HANDLE_VALUE;
    OVERLAPPED read_ov{}, write_ov{}, wait_ov{};
};

// Makes bytes that depend on position and seed, so a lost, moved or swapped piece shows in a
// comparison. The i / 251 term breaks the 256-byte period of i * 7: with seed 0, byte 0 is 0 and
// byte 256 is 1. Consecutive seeds shift each byte by 131.
std::string Pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed * 131 + i / 251) & 0xFF);
    return bytes;
}

} // namespace

TEST(CommOpen, RefusesWhatIsNotASerialPortWithTheReason) {
    PortDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string folder = dir.config_home() + "/folder";
    const std::string file = dir.config_home() + "/file";
    fs::create_directory(folder);
    std::ofstream(file) << "not a tty";
    struct Row {
        const char *what;
        std::string target;
        DWORD error;
    };
    // The regular file and /dev/null exist and are refused for not being terminals, which has an
    // error code of its own. The dangling link must read as a missing port, the same answer an
    // unknown COM number gets.
    const Row rows[] = {
        {"a folder", folder, ERROR_ACCESS_DENIED},
        {"a regular file", file, ERROR_NOT_SUPPORTED},
        {"a device that is no terminal", "/dev/null", ERROR_NOT_SUPPORTED},
        {"a link to nothing", dir.config_home() + "/missing", ERROR_FILE_NOT_FOUND},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(dir.link(9, row.target));
        EXPECT_EQ(OpenCom("COM9"), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), row.error);
    }
}

TEST(CommOpen, ExclusiveOpenKeepsOutASecondOpenerUntilClosed) {
    LinkedPty link(3);
    ASSERT_TRUE(link.ok());
    HANDLE first = OpenCom(link.name());
    ASSERT_NE(first, INVALID_HANDLE_VALUE);

    // The lock holds within one process too, and the reason given is a sharing violation, not a
    // missing port.
    EXPECT_EQ(OpenCom(link.name()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The same device under another number is the same device.
    ASSERT_TRUE(link.dir.link(8, link.pty.slave_path()));
    EXPECT_EQ(OpenCom("COM8"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    ASSERT_TRUE(CloseHandle(first));
    HANDLE again = OpenCom(link.name());
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(again));
    // A second close of the same handle must fail cleanly and leave its reason in GetLastError.
    EXPECT_FALSE(CloseHandle(again));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(CommCalls, AnyPositiveBaudRateIsTakenAndBadSettingsAreRefused) {
    struct Row {
        DWORD rate;
        BYTE size, parity, stop;
        DWORD error; // ERROR_SUCCESS = accepted
    };
    // The accepted rows include rates outside the usual list, such as 31250 and 12345. The refused
    // ones separate values that are invalid, like 9 data bits, from 1.5 stop bits, which is a
    // valid Windows setting that this port does not support.
    const Row rows[] = {
        {4800, 8, NOPARITY, ONESTOPBIT, ERROR_SUCCESS},
        {115200, 8, NOPARITY, ONESTOPBIT, ERROR_SUCCESS},
        {31250, 8, NOPARITY, ONESTOPBIT, ERROR_SUCCESS},
        {250000, 7, EVENPARITY, TWOSTOPBITS, ERROR_SUCCESS},
        {12345, 5, MARKPARITY, ONESTOPBIT, ERROR_SUCCESS},
        {0, 8, NOPARITY, ONESTOPBIT, ERROR_INVALID_PARAMETER},
        {9600, 9, NOPARITY, ONESTOPBIT, ERROR_INVALID_PARAMETER},
        {9600, 8, 5, ONESTOPBIT, ERROR_INVALID_PARAMETER},
        {9600, 8, NOPARITY, ONE5STOPBITS, ERROR_NOT_SUPPORTED},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.rate) + " baud, " + std::to_string(row.size) +
                     " bits, parity " + std::to_string(row.parity) + ", stop " +
                     std::to_string(row.stop));
        DCB set{};
        set.DCBlength = sizeof set;
        set.BaudRate = row.rate;
        set.ByteSize = row.size;
        set.Parity = row.parity;
        set.StopBits = row.stop;
        DCB before{};
        // The port stays open across the rows, so the settings carry over. The last accepted row
        // leaves 12345 baud, and after each refused row the rate must still read 12345.
        ASSERT_TRUE(GetCommState(port, &before));
        if (row.error != ERROR_SUCCESS) {
            EXPECT_FALSE(SetCommState(port, &set));
            EXPECT_EQ(GetLastError(), row.error);
            DCB after{};
            ASSERT_TRUE(GetCommState(port, &after));
            EXPECT_EQ(after.BaudRate, before.BaudRate) << "a refused setting changes nothing";
            continue;
        }
        ASSERT_TRUE(SetCommState(port, &set)) << GetLastError();
        DCB got{};
        ASSERT_TRUE(GetCommState(port, &got));
        // A pseudo-terminal keeps the rate and stop bits it is given but is always 8 bits
        // without parity, so those two cannot be read back here.
        EXPECT_EQ(got.BaudRate, row.rate);
        EXPECT_EQ(got.StopBits, row.stop);
        // Flow control must be off: with XON/XOFF active, data bytes 0x11 and 0x13 would be taken
        // as control characters.
        EXPECT_EQ(got.fOutxCtsFlow, 0u);
        EXPECT_EQ(got.fOutX, 0u);
        EXPECT_EQ(got.fInX, 0u);
    }
}

TEST_F(CommCalls, LineIsTransparentToEveryByte) {
    // All 256 values, so that NUL, CR, LF, 0x03 and the XON/XOFF bytes are included. A terminal
    // left in its ordinary line mode would translate or act on several of them.
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    ASSERT_TRUE(link.pty.write(all));
    ASSERT_TRUE(arrived(256));
    // Asking for 1000 with 256 queued returns the 256 at once.
    EXPECT_EQ(read_now(1000), all);

    DWORD sent = 0;
    // FALSE with ERROR_IO_PENDING is how an overlapped write normally starts; it does not mean the
    // write failed.
    EXPECT_FALSE(WriteFile(port, all.data(), 256, &sent, &write_ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(link.pty.read(256), all);
    EXPECT_EQ(link.pty.read_available(), "") << "nothing echoed or added";
}

TEST_F(CommCalls, ReadCompletesAtOnceWithWhatIsQueued) {
    EXPECT_EQ(read_now(100), "") << "nothing queued: nothing read, no waiting";
    ASSERT_TRUE(link.pty.write("hello world"));
    ASSERT_TRUE(arrived(11));
    EXPECT_EQ(queued(), 11u);
    EXPECT_EQ(read_now(5), "hello");
    EXPECT_EQ(queued(), 6u);
    EXPECT_EQ(read_now(100), " world");
    DWORD n = 99;
    // The structure keeps the outcome of the last read made with it: 6 for " world", not the total
    // of 11.
    EXPECT_TRUE(GetOverlappedResult(port, &read_ov, &n, FALSE));
    EXPECT_EQ(n, 6u);
}

TEST_F(CommCalls, WritesNeverBlockAndArriveWholeAndInOrder) {
    // Far more than the pseudo-terminal can buffer while the device reads nothing: a
    // write that waited for the line would hang here.
    constexpr int kFrames = 120;
    // 120 frames of 2057 bytes make 246,840 bytes in all.
    constexpr std::size_t kFrameSize = 2057;
    std::string expected;
    std::string frame;
    for (int i = 0; i < kFrames; ++i) {
        frame = Pattern(kFrameSize, i); // the same buffer is overwritten for every frame
        DWORD sent = 99;
        // The same OVERLAPPED is used again while earlier frames are still queued. The writes must
        // go out in call order regardless, and the structure then speaks for the latest one.
        EXPECT_FALSE(WriteFile(port, frame.data(), kFrameSize, &sent, &write_ov));
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        EXPECT_EQ(sent, 0u);
        expected += frame;
        // Overwriting the buffer right after the call proves that the port took its own copy. If
        // it still read from the caller's memory, 0xEE bytes would reach the device.
        frame.assign(kFrameSize, '\xEE');
    }
    DWORD errors = 0;
    COMSTAT status{};
    ASSERT_TRUE(ClearCommError(port, &errors, &status));
    EXPECT_GT(status.cbOutQue, 0u) << "bytes are still on their way";

    const std::string got = link.pty.read(expected.size(), std::chrono::seconds(20));
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "frames interleaved, reordered or corrupted";
    DWORD n = 0;
    // The device can have the last byte a moment before the write is marked complete, hence the
    // polling.
    ASSERT_TRUE(PollUntil([&] { return GetOverlappedResult(port, &write_ov, &n, FALSE); }));
    // The count is that of the last frame, 2057, not the sum of all frames.
    EXPECT_EQ(n, kFrameSize);
}

TEST_F(CommCalls, WriteThatCannotGoOutTimesOutAndPurgeDropsTheQueue) {
    COMMTIMEOUTS timeouts = kImmediateReads;
    // Shortened from 5000 ms so that the time-out comes quickly.
    timeouts.WriteTotalTimeoutConstant = 300;
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    // Fill whatever the pseudo-terminal buffers; the device never reads.
    const std::string block = Pattern(1 << 20, 1);
    DWORD sent = 0;
    EXPECT_FALSE(WriteFile(port, block.data(), block.size(), &sent, &write_ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    DWORD n = 0;
    // TRUE makes the call sleep until the write ends, and here that end is the time-out. The count
    // then tells how much went out before it, which must be less than the full 1,048,576 bytes.
    EXPECT_FALSE(GetOverlappedResult(port, &write_ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
    EXPECT_LT(n, block.size());

    timeouts.WriteTotalTimeoutConstant = 0; // no limit: only a purge ends it
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    // A structure of its own lets the two queued writes be asked for their results separately. It
    // is local, so both must have ended before the test returns, which the two waiting calls below
    // ensure.
    OVERLAPPED second{};
    EXPECT_FALSE(WriteFile(port, block.data(), block.size(), &sent, &second));
    // This small write queues behind the large one, so the purge has to end a write in progress as
    // well as one that has not begun.
    EXPECT_FALSE(WriteFile(port, block.data(), 10, &sent, &write_ov));
    // With no time limit set, a purge that missed either write would leave the calls below asleep
    // for good.
    ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR));
    EXPECT_FALSE(GetOverlappedResult(port, &second, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_FALSE(GetOverlappedResult(port, &write_ov, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    DWORD errors = 0;
    COMSTAT status{};
    ASSERT_TRUE(ClearCommError(port, &errors, &status));
    EXPECT_EQ(status.cbOutQue, 0u);
}

TEST_F(CommCalls, EventWaitReportsEachArrivalOnceAndAgainAfterAPartialRead) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
    DWORD mask = 0;
    ASSERT_TRUE(wait_pends(&mask)) << "nothing has arrived yet";
    ASSERT_TRUE(link.pty.write("abc"));
    DWORD n = 0;
    // Sleeps until the arrival completes the wait, and mask is filled in by then.
    ASSERT_TRUE(GetOverlappedResult(port, &wait_ov, &n, TRUE));
    EXPECT_EQ(mask, EV_RXCHAR);

    // The three bytes wait unread: that is no news, so the next wait sleeps.
    ASSERT_TRUE(wait_pends(&mask));
    EXPECT_TRUE(still_pending());
    ASSERT_TRUE(link.pty.write("d")); // news
    ASSERT_TRUE(GetOverlappedResult(port, &wait_ov, &n, TRUE));
    EXPECT_EQ(mask, EV_RXCHAR);

    // The wait starts before the read, with "abcd" queued and already reported. Taking "ab" leaves
    // "cd", and that remainder is what completes the wait. A reader that takes part of the queue
    // is thus woken for the rest.
    ASSERT_TRUE(wait_pends(&mask));
    EXPECT_EQ(read_now(2), "ab"); // bytes left after a read are reported again
    ASSERT_TRUE(GetOverlappedResult(port, &wait_ov, &n, TRUE));
    EXPECT_EQ(mask, EV_RXCHAR);

    EXPECT_EQ(read_now(10), "cd");
    ASSERT_TRUE(wait_pends(&mask)) << "an empty queue is no news";
    EXPECT_TRUE(still_pending());
    // Setting a mask ends the wait that is still pending. Without this it would outlast the test
    // body and could write to mask, a local that no longer exists.
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
}

TEST_F(CommCalls, BytesThatArriveBetweenWaitsAreReportedByTheNextWait) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    ASSERT_TRUE(link.pty.write("xyz"));
    ASSERT_TRUE(arrived(3));
    DWORD mask = 0;
    // No wait was running when the bytes came, so the port has to remember the arrival. The call
    // returns TRUE at once, with nothing pending to collect.
    EXPECT_TRUE(WaitCommEvent(port, &mask, &wait_ov));
    EXPECT_EQ(mask, EV_RXCHAR);
}

TEST_F(CommCalls, SetCommMaskEndsAPendingWaitWithAnEmptyMask) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
    DWORD mask = 0;
    ASSERT_TRUE(wait_pends(&mask));
    // The change comes from a second thread because this one goes to sleep in the wait below. It
    // may run before or after that sleep begins, and the wait has to end in both cases.
    std::thread changer([&] { SetCommMask(port, 0); });
    DWORD n = 0;
    // A wait ended this way counts as a success with mask 0, so callers must look at the mask and
    // not just at the result.
    EXPECT_TRUE(GetOverlappedResult(port, &wait_ov, &n, TRUE));
    changer.join();
    EXPECT_EQ(mask, 0u);

    // With no mask there is nothing to wait for: the call fails at once.
    EXPECT_FALSE(WaitCommEvent(port, &mask, &wait_ov));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CommCalls, CloseEndsAPendingWait) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    DWORD mask = 0;
    ASSERT_TRUE(wait_pends(&mask));
    BOOL result = TRUE;
    DWORD error = 0;
    std::thread waiter([&] {
        DWORD n = 0;
        result = GetOverlappedResult(port, &wait_ov, &n, TRUE);
        // The last error belongs to the calling thread, so the waiter has to save its own. Both
        // variables are read after the join, when the waiter can no longer be writing them.
        error = GetLastError();
    });
    // Whether the waiter is already asleep or not, the close must end its wait.
    ASSERT_TRUE(CloseHandle(port));
    waiter.join();
    // Reset after the join, since the waiter reads port too, and before TearDown, which would
    // otherwise close the handle a second time.
    port = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(result);
    // Which error comes back depends on timing: a waiter already in the wait sees it aborted, and
    // one that arrives after the close finds the handle invalid.
    EXPECT_TRUE(error == ERROR_OPERATION_ABORTED || error == ERROR_INVALID_HANDLE) << error;
}

TEST_F(CommCalls, PurgeThrowsAwayReceivedBytes) {
    ASSERT_TRUE(link.pty.write("stale"));
    // Without this the purge could run before the bytes are queued, and they would turn up
    // afterwards.
    ASSERT_TRUE(arrived(5));
    ASSERT_TRUE(PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR));
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(read_now(10), "");
}

TEST_F(CommCalls, VanishedDeviceFailsCallsAndWakesNobody) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
    ASSERT_TRUE(link.pty.write("last words"));
    ASSERT_TRUE(arrived(10));
    // Both ends are closed so that nothing holds the pseudo-terminal open and the port sees a
    // hang-up. The ten bytes that had arrived are left unread on purpose.
    link.pty.close_master();
    link.pty.close_slave();

    DWORD errors = 0;
    COMSTAT status{};
    // The port may notice the hang-up a little later, so the call is repeated until it fails. The
    // calls after this can count on the loss being known.
    ASSERT_TRUE(PollUntil([&] { return !ClearCommError(port, &errors, &status); }));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    DWORD sent = 0;
    EXPECT_FALSE(WriteFile(port, "x", 1, &sent, &write_ov));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    char buffer[16];
    DWORD got = 99;
    EXPECT_FALSE(ReadFile(port, buffer, sizeof buffer, &got, &read_ov));
    // The unread "last words" are not handed out once the device is gone, and the count is set to
    // 0 instead of keeping its old 99.
    EXPECT_EQ(got, 0u);

    // The wait sleeps (a failing wait would be called again at once, for ever) ...
    DWORD mask = 0;
    ASSERT_TRUE(wait_pends(&mask));
    EXPECT_TRUE(still_pending());
    // ... and a new mask still ends it.
    ASSERT_TRUE(SetCommMask(port, 0));
    DWORD n = 0;
    // Ending the wait is a success with an empty mask, just as on a live port, so a thread asleep
    // in it can be stopped the usual way after the device is lost.
    EXPECT_TRUE(GetOverlappedResult(port, &wait_ov, &n, TRUE));
    EXPECT_EQ(mask, 0u);
}

TEST(CommCallsOnClosedHandles, FailWithInvalidHandle) {
    LinkedPty link(5);
    ASSERT_TRUE(link.ok());
    HANDLE port = OpenCom(link.name());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(port));
    // Three kinds of bad handle: one that was valid until closed, the value a failed open returns,
    // and null. All of them must be refused with the same error.
    for (HANDLE h : {port, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
        char buffer[4];
        DWORD n = 0;
        DWORD errors = 0;
        // The null OVERLAPPED here and the null COMSTAT below do not affect the outcome: the
        // handle is what gets reported.
        EXPECT_FALSE(ReadFile(h, buffer, 4, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(WriteFile(h, buffer, 4, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(ClearCommError(h, &errors, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(SetCommMask(h, 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

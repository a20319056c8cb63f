// A rate the line cannot make is refused rather than run at another: the comparison of the
// rate asked for with the one the tty reports, and the real path on the machine's first UART,
// whose driver quietly keeps its old rate for one it cannot divide down to, through the
// Windows calls and through the port class.
#include "platform/win32/posix/line_settings.h"
#include "serial/serial_com.h"
#include "tests/serial/first_uart.h"
#include "tests/serial/serial_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace qz_test;
using win32_linux::detail::LineRunsAtRate;

namespace {

// One case for LineRunsAtRate: the rate requested, the rate the tty reports back, and whether the
// pair must count as a match.
struct RateRow {
    const char *name;
    DWORD asked;
    DWORD running;
    bool accepted;
};

TEST(LineRate, RunningRateIsAcceptedOnlyCloseToTheOneAskedFor) {
    // The margin is 3% of the rate asked for, edges included. For 38400 that is 1152, so 39552
    // passes and 39553 fails; for 100000 it is 3000, so 97000 passes and 96999 fails. 56000 allows
    // 1680, which covers the 1600 by which 57600 is off. The rows at 0xFFFFFFFF catch arithmetic
    // that wraps in 32 bits.
    const RateRow rows[] = {
        {"exactly the rate", 115200, 115200, true},
        {"a slow rate exactly", 4800, 4800, true},
        {"the lowest rate", 1, 1, true},
        {"a fast adapter's nearest divisor", 921600, 923077, true},
        {"a 16 MHz clock's 9600", 9600, 9615, true},
        {"56000 on a 1.8432 MHz UART runs at 57600", 56000, 57600, true},
        {"3% fast, the edge", 38400, 39552, true},
        {"3% slow, the edge", 100000, 97000, true},
        {"just over 3% fast", 38400, 39553, false},
        {"just over 3% slow", 100000, 96999, false},
        {"921600 left at the UART's 115200", 921600, 115200, false},
        {"230400 left at 115200", 230400, 115200, false},
        {"250000 left at 9600", 250000, 9600, false},
        {"a slow rate run fast", 9600, 115200, false},
        {"no rate read back", 4800, 0, false},
        {"the largest rate", 0xFFFFFFFF, 0xFFFFFFFF, true},
        {"the largest rate read back as none", 0xFFFFFFFF, 0, false},
    };
    for (const RateRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LineRunsAtRate(row.asked, row.running), row.accepted)
            << row.asked << " asked, " << row.running << " running";
    }
}

// The machine's first UART as COM7; skipped where it cannot show a refused rate.
class UartRate : public ::testing::Test {
protected:
    static constexpr int kCom = 7;

    void SetUp() override {
        // The UART's rate is changed here, so the lock must be held already; it is, because
        // fixture members are constructed before SetUp runs.
        const std::string unusable = FirstUartCannotRefuse();
        if (!unusable.empty())
            GTEST_SKIP() << unusable;
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(dir.link(kCom, kFirstUart));
    }

    static DCB Line(DWORD rate) {
        // Zeroing first leaves every flow control flag off, so the rate is the only setting that
        // differs between calls.
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = rate;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        return dcb;
    }

    // Declared before dir so that the lock is taken first and released last, after the links are
    // gone.
    FirstUartTurn turn;
    PortDir dir;
};

// All lie far above 115200, so a driver that stays there is well outside the margin: 230400 allows
// 6912 either way, and the gap is 115200.
const DWORD kUnmadeRates[] = {921600, 230400, 250000};

TEST_F(UartRate, ARateTheUartCannotMakeIsRefusedAndTheLineKeepsItsOwn) {
    const HANDLE port = OpenCom("\\\\.\\COM" + std::to_string(kCom));
    if (port == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << kFirstUart << " is held elsewhere: error " << GetLastError();
    // Gives the line a known rate first, which the loop then expects to find after each refusal.
    DCB standard = Line(115200);
    ASSERT_TRUE(SetCommState(port, &standard)) << GetLastError();
    for (DWORD rate : kUnmadeRates) {
        SCOPED_TRACE(std::to_string(rate) + " baud");
        DCB fast = Line(rate);
        // Clears the error so that a code left by an earlier call cannot satisfy the check below.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(SetCommState(port, &fast));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        DCB now{};
        ASSERT_TRUE(GetCommState(port, &now));
        EXPECT_EQ(now.BaudRate, 115200u) << "a refused rate leaves the line as it was";
    }
    DCB again = Line(115200);
    EXPECT_TRUE(SetCommState(port, &again)) << GetLastError();
    CloseHandle(port);
}

TEST_F(UartRate, ThePortClassDoesNotOpenAtARateTheUartCannotMake) {
    _thread_com com;
    com.port = kCom;
    com.dcb = Line(115200);
    // Opening at a rate the UART makes comes first: it separates a device in use, which skips the
    // test, from a refused rate, which the loop is about.
    if (!com.open())
        GTEST_SKIP() << kFirstUart << " is held elsewhere: error " << GetLastError();
    com.close();
    for (DWORD rate : kUnmadeRates) {
        SCOPED_TRACE(std::to_string(rate) + " baud");
        com.dcb.BaudRate = rate;
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(com.open());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(com.com_handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(com.thread_handle, nullptr);
    }
    com.dcb.BaudRate = 115200;
    // A descriptor or exclusive hold leaked by a refused open would make this one fail.
    EXPECT_TRUE(com.open()) << "the refused opens left nothing held: " << GetLastError();
}

} // namespace

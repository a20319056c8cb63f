// The machine's first UART, for the tests of a rate the line cannot make: its driver takes
// any rate without complaint but keeps running at its old one when it cannot divide its
// clock down to the new one.
#pragma once

#include "platform/win32/win32.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qz_test {

inline constexpr char kFirstUart[] = "/dev/ttyS0";

// Held by each test of the UART for its whole run: tests run side by side (ctest -j) would
// otherwise find it held, or change its rate under each other. The lock is on a file of its
// own, since a lock on the device would keep out the very opens under test.
class FirstUartTurn {
public:
    FirstUartTurn()
        : fd_(::open("/tmp/qz-test-first-uart.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0)
            flock(fd_, LOCK_EX);
    }
    ~FirstUartTurn() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FirstUartTurn(const FirstUartTurn &) = delete;
    FirstUartTurn &operator=(const FirstUartTurn &) = delete;

private:
    int fd_;
};

// Asks the UART for a rate through the kernel directly and gives the rate it then reports;
// 0 when it cannot be opened or set. Leaves the UART at that rate.
inline DWORD RateTheUartTakes(DWORD rate) {
    const int fd = ::open(kFirstUart, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct termios2 tio {};
    DWORD running = 0;
    if (ioctl(fd, TCGETS2, &tio) == 0) {
        tio.c_cflag = (tio.c_cflag & ~CBAUD) | BOTHER;
        tio.c_ispeed = tio.c_ospeed = rate;
        if (ioctl(fd, TCSETS2, &tio) == 0 && ioctl(fd, TCGETS2, &tio) == 0)
            running = tio.c_ospeed;
    }
    ::close(fd);
    return running;
}

// Why the UART cannot show a refused rate ("" when it can): it is missing, cannot be opened,
// or makes 921600 after all. Leaves it at 115200.
inline std::string FirstUartCannotRefuse() {
    if (::access(kFirstUart, F_OK) != 0)
        return std::string("no ") + kFirstUart + " on this machine";
    if (RateTheUartTakes(115200) != 115200)
        return std::string(kFirstUart) + " cannot be opened or does not take 115200";
    const bool makes_fast_rate = RateTheUartTakes(921600) == 921600;
    RateTheUartTakes(115200);
    if (makes_fast_rate)
        return std::string(kFirstUart) + " makes 921600 baud: no rate to refuse";
    return "";
}

} // namespace qz_test

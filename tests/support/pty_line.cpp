// termios2 carries the rate as a number, so rates without a B constant (56000, 14400) read
// back as they were set. Its header clashes with <termios.h>, hence a file of its own.
#include "tests/support/pty_line.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace qz_test {

LineSettings ReadLineSettings(int master_fd) {
    struct termios2 tio {};
    LineSettings settings;
    if (ioctl(master_fd, TCGETS2, &tio) != 0)
        return settings;
    settings.read = true;
    settings.rate = tio.c_ospeed;
    settings.two_stop_bits = (tio.c_cflag & CSTOPB) != 0;
    return settings;
}

} // namespace qz_test

// A DCB's line settings applied to, and read back from, a Linux tty.
#pragma once

#include "platform/win32/win32.h"

namespace win32_linux::detail {

// Raw 8-bit transparent line at any positive rate, standard or not, with the DCB's data
// bits, parity, stop bits, flow control and DTR/RTS levels. ERROR_SUCCESS or the reason;
// ERROR_INVALID_PARAMETER, the line left as it was, when the tty does not then run at the
// rate (LineRunsAtRate).
DWORD ApplyLineSettings(int fd, const DCB &dcb);
DWORD ReadLineSettings(int fd, DCB *dcb);
// The rate the tty sends at, 0 when it cannot be read.
DWORD CurrentBaudRate(int fd);

// Whether a line reported to run at `running` baud serves one asked for at `asked`: within
// 3% either way. A driver that cannot make a rate may keep its old one without a word.
bool LineRunsAtRate(DWORD asked, DWORD running);

} // namespace win32_linux::detail

// This file talks to the kernel's termios2 directly (any baud rate through BOTHER), so it
// must not see the C library's <termios.h>, whose struct termios has another layout.
#include "platform/win32/posix/line_settings.h"
#include "platform/win32/posix/error_codes.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/ioctl.h>

static_assert(sizeof(DCB) == 28, "the DCB is 28 bytes wherever it is passed");

namespace win32_linux::detail {

namespace {

DWORD CheckDcb(const DCB &dcb) {
    if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
        dcb.StopBits > TWOSTOPBITS)
        return ERROR_INVALID_PARAMETER;
    // What a tty cannot do is refused, rather than quietly left undone.
    if (dcb.StopBits == ONE5STOPBITS || dcb.fOutxDsrFlow || dcb.fDsrSensitivity ||
        dcb.fDtrControl == DTR_CONTROL_HANDSHAKE || dcb.fDtrControl > DTR_CONTROL_HANDSHAKE ||
        dcb.fNull || dcb.fErrorChar || dcb.fAbortOnError)
        return ERROR_NOT_SUPPORTED;
    return ERROR_SUCCESS;
}

tcflag_t SizeFlag(BYTE bits) {
    switch (bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

tcflag_t ParityFlags(BYTE parity) {
    switch (parity) {
    case ODDPARITY:
        return PARENB | PARODD;
    case EVENPARITY:
        return PARENB;
    case MARKPARITY:
        return PARENB | CMSPAR | PARODD;
    case SPACEPARITY:
        return PARENB | CMSPAR;
    default:
        return 0;
    }
}

// Pseudo-terminals and some adapters have no modem lines; that is no failure.
void SetModemLine(int fd, int line, bool high) {
    ioctl(fd, high ? TIOCMBIS : TIOCMBIC, &line);
}

} // namespace

DWORD ApplyLineSettings(int fd, const DCB &dcb) {
    if (DWORD bad = CheckDcb(dcb))
        return bad;
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return ErrorFromErrno(errno);
    const struct termios2 before = tio;

    const bool rts_flow = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    tio.c_iflag = (dcb.fParity && dcb.Parity != NOPARITY ? INPCK : 0) | (dcb.fOutX ? IXON : 0) |
                  (dcb.fInX ? IXOFF : 0);
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    // CLOCAL: a missing carrier must neither block the port nor hang it up.
    tio.c_cflag = (tio.c_cflag & HUPCL) | CREAD | CLOCAL | BOTHER | SizeFlag(dcb.ByteSize) |
                  ParityFlags(dcb.Parity) | (dcb.StopBits == TWOSTOPBITS ? CSTOPB : 0) |
                  (rts_flow ? CRTSCTS : 0);
    tio.c_ispeed = tio.c_ospeed = dcb.BaudRate;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (dcb.fOutX || dcb.fInX) {
        tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
        tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    }
    if (ioctl(fd, TCSETS2, &tio) != 0)
        return ErrorFromErrno(errno);
    // A UART's driver takes a rate it cannot divide its clock down to without complaint and
    // keeps its old one; an adapter may round to its nearest. Either way the device would be
    // spoken to at a rate it does not listen at, so the rate is read back and, when the line
    // does not run at it, refused as Windows refuses it, with the line left as it was.
    struct termios2 running;
    if (ioctl(fd, TCGETS2, &running) != 0 || !LineRunsAtRate(dcb.BaudRate, running.c_ospeed)) {
        ioctl(fd, TCSETS2, &before);
        return ERROR_INVALID_PARAMETER;
    }

    SetModemLine(fd, TIOCM_DTR, dcb.fDtrControl == DTR_CONTROL_ENABLE);
    if (!rts_flow)
        SetModemLine(fd, TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE);
    return ERROR_SUCCESS;
}

DWORD ReadLineSettings(int fd, DCB *dcb) {
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return ErrorFromErrno(errno);
    *dcb = DCB{};
    dcb->DCBlength = sizeof(DCB);
    dcb->fBinary = 1;
    dcb->BaudRate = tio.c_ospeed;
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        dcb->ByteSize = 5;
        break;
    case CS6:
        dcb->ByteSize = 6;
        break;
    case CS7:
        dcb->ByteSize = 7;
        break;
    default:
        dcb->ByteSize = 8;
    }
    if (tio.c_cflag & PARENB) {
        const bool odd = tio.c_cflag & PARODD;
        if (tio.c_cflag & CMSPAR)
            dcb->Parity = odd ? MARKPARITY : SPACEPARITY;
        else
            dcb->Parity = odd ? ODDPARITY : EVENPARITY;
    }
    dcb->StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb->fParity = (tio.c_iflag & INPCK) ? 1 : 0;
    dcb->fOutX = (tio.c_iflag & IXON) ? 1 : 0;
    dcb->fInX = (tio.c_iflag & IXOFF) ? 1 : 0;
    dcb->XonChar = static_cast<char>(tio.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    if (tio.c_cflag & CRTSCTS) {
        dcb->fOutxCtsFlow = 1;
        dcb->fRtsControl = RTS_CONTROL_HANDSHAKE;
    }
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) == 0) {
        dcb->fDtrControl = (lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        if (!(tio.c_cflag & CRTSCTS))
            dcb->fRtsControl = (lines & TIOCM_RTS) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    }
    return ERROR_SUCCESS;
}

// A receiver samples each bit in its middle, so the two ends of a line may differ by about
// half a bit over the ten bits of a byte, some 5% in all, and the device's clock takes its
// share of that. 3% still admits what UART clock divisors make of standard rates: typically
// 0.2% to 2% off, and 56000, which a 1.8432 MHz UART runs at 57600, 2.9% off.
bool LineRunsAtRate(DWORD asked, DWORD running) {
    constexpr std::uint64_t kTolerancePercent = 3;
    const std::uint64_t difference = asked > running ? asked - running : running - asked;
    return running != 0 && difference * 100 <= std::uint64_t(asked) * kTolerancePercent;
}

DWORD CurrentBaudRate(int fd) {
    struct termios2 tio;
    return ioctl(fd, TCGETS2, &tio) == 0 ? tio.c_ospeed : 0;
}

} // namespace win32_linux::detail

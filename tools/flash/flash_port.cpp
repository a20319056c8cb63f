/*
 * Opens a numbered port as 8N1 and answers the gang's questions about its line. The receive thread
 * only raises a flag and wakes the loop, which collects the flag through TakeDataWaiting.
 */
#include "tools/flash/flash_port.h"

#include "serial/open_failure.h"
#include "serial/port_control.h"

#include <cstdio>

std::string FlashPort::Open(int com, uint32_t baud) {
    if (com < 1 || com > MAX_PORT_NUMBER)
        return kPortOutOfRange;
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    port = com;
    if (!open())
        return OpenFailureReason(GetLastError(), baud);
    return "";
}

void FlashPort::notify() {
    // Set before the wake, so that the woken loop finds it.
    data_waiting_ = true;
    waker_.Wake();
}

bool FlashPort::Lost() {
    // A port not open is not reported as lost.
    if (com_handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD errors = 0;
    COMSTAT status{};
    // A hung-up line fails every call on the port; the next frame would fail just the same.
    return !ClearCommError(com_handle, &errors, &status) &&
           GetLastError() == ERROR_DEVICE_NOT_CONNECTED;
}

bool FlashPort::OutputPending() {
    if (com_handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(com_handle, &errors, &status) && status.cbOutQue > 0;
}

// One serial port of a gang: the project's port class with its receive thread, which here
// wakes the gang's loop instead of posting a window message.
#pragma once

#include "serial/serial_com.h"
#include "tools/flash/waker.h"

#include <atomic>
#include <cstdint>
#include <string>

class FlashPort : public _thread_com {
public:
    explicit FlashPort(Waker &waker) : waker_(waker) {}
    ~FlashPort() override { close(); }

    // Opens COM`com` at `baud`, 8 data bits, no parity, one stop bit. Returns "" when open,
    // else the reason, in the window's words.
    std::string Open(int com, uint32_t baud);
    // Called on the receive thread: bytes wait.
    void notify() override;
    // Whether the receive thread has said that bytes wait since the last call.
    bool TakeDataWaiting() { return data_waiting_.exchange(false); }
    // The device has gone: unplugged, powered off, its line hung up.
    bool Lost();
    // Bytes written but not yet on the line.
    bool OutputPending();

private:
    Waker &waker_;
    std::atomic<bool> data_waiting_{false};
};

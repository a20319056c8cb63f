// One serial port and the upgrade session on it, for every front end: the window, each port
// of qz-flash's gang, qz-flash's one-port queries. The driver opens COMn at a rate with 8 data
// bits, no parity and one stop bit, tells its front end when bytes wait, reads them into the
// session, ticks the session, writes the session's frames to the port and notices when the
// port is lost. The front end hears the rest of what the session reports (texts, progress,
// outcomes) through its PortListener.
//
// Threads: everything runs on the front end's thread except the notification that bytes wait,
// which comes from the port's receive thread.
#pragma once

#include "operations/firmware_image.h"
#include "operations/session_listener.h"
#include "operations/upgrade_session.h"
#include "serial/serial_com.h"

#include <cstdint>
#include <functional>
#include <string>

// What a front end hears from the session on its port: everything but the frames, which the
// driver writes to the port itself.
class PortListener : public SessionListener {
private:
    void SendFrame(const uint8_t *, size_t) final {}
};

class PortDriver : private SessionListener {
public:
    // Reads per ReadWaiting call unless told otherwise: a device that never stops talking
    // still leaves the front end's thread to its other work.
    static constexpr int kDefaultReads = 16;

    // The image is the front end's and outlives the driver.
    PortDriver(PortListener &listener, const FirmwareImage &image);
    ~PortDriver() override;
    PortDriver(const PortDriver &) = delete;
    PortDriver &operator=(const PortDriver &) = delete;

    // Opens COM`com` at `baud`, 8N1 (an open port is closed first); the session's line rate
    // follows. Returns "" when open, else the reason in the window's "open fail" words.
    std::string Open(int com, uint32_t baud);
    // Cancels an unfinished run (no device is told to take a part), then closes the port.
    // Returns whether a run was cancelled. Closing a closed port does nothing.
    bool Close();
    bool IsOpen() const;

    // Who hears that bytes wait. A window gets WM_PORT_DATA (wParam the COM number); set it
    // after Open, 0 to stop.
    void NotifyWindow(HWND window);
    // Or a callback, run on the receive thread; set it while the port is closed.
    void NotifyCallback(std::function<void()> callback);

    // Reads what waits, at most `reads` reads, and feeds it to the session in order.
    void ReadWaiting(int reads = kDefaultReads);
    // The 10 ms tick: the session's tick, then a look at whether the line is still there.
    void Tick();
    // The port's device has gone (unplugged, powered off, its line hung up): some call on
    // the port failed with one of PortLostError's errors since the port was opened.
    bool Lost() const { return lost_; }
    // Bytes written but not yet on the line.
    bool OutputPending();

    // The session on this port: its commands, options and state.
    UpgradeSession &Session() { return session_; }
    const UpgradeSession &Session() const { return session_; }
    // The port object itself, to look at its settings.
    const _thread_com &Line() const { return port_; }

private:
    // The port class, whose receive thread calls the callback when one is set.
    class NotifyingPort : public _thread_com {
    public:
        ~NotifyingPort() override { close(); } // the thread goes before the callback
        void notify() override;
        std::function<void()> callback;
    };

    // Takes the error of the port call that just failed.
    void NoteFailure(DWORD error);

    // SessionListener: frames go to the port, the rest to the front end.
    void SendFrame(const uint8_t *frame, size_t length) override;
    void ShowStatus(const char *text, int32_t ticks) override;
    void OnOutcome(const UpgradeReport &report) override;
    void OnBlockSent(int32_t block_index, int32_t send_number) override;
    void OnBlockAcknowledged(int32_t done, int32_t count) override;
    void OnImageCheckSent(int32_t send_number) override;
    void OnClosingSent(int32_t send_number) override;
    void OnVersion(uint8_t model_code, uint8_t version_byte) override;
    void OnDeviceCrc(uint16_t device_crc, bool matches) override;
    void OnAnnounced() override;

    PortListener &listener_;
    NotifyingPort port_;
    UpgradeSession session_;
    bool lost_ = false;
};

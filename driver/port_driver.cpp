/*
 * Joins one serial port to one upgrade session. Received bytes go from ReadWaiting into the
 * session, and the session's frames come back through SendFrame to the port, while its other
 * reports pass straight on to the front end's listener. Failed reads, writes and status checks all
 * end in NoteFailure, which sets the lost flag that a successful Open clears.
 */
#include "driver/port_driver.h"

#include "driver/port_lost.h"
#include "serial/open_failure.h"
#include "serial/port_control.h"

#include <utility>

namespace {

// The port's read returns at most one byte less than the buffer it is given.
constexpr int kReadChunk = 4096;

} // namespace

PortDriver::PortDriver(PortListener &listener, const FirmwareImage &image)
    : listener_(listener), session_(*this, image) {}

// Members are destroyed in reverse order, so without this close session_ would go while the port's
// receive thread could still be running.
PortDriver::~PortDriver() {
    port_.close(); // before the session the receive thread's callback may reach
}

std::string PortDriver::Open(int com, uint32_t baud) {
    // Comes before the range check, so a refused COM number still leaves the old port closed.
    Close();
    if (com < 1 || com > MAX_PORT_NUMBER)
        return kPortOutOfRange;
    port_.dcb.BaudRate = baud;
    port_.dcb.ByteSize = 8;
    port_.dcb.Parity = NOPARITY;
    port_.dcb.StopBits = ONESTOPBIT;
    port_.port = com;
    // The settings above must be in place before this call, and the error is read at once, before
    // another call can replace it.
    if (!port_.open())
        return OpenFailureReason(GetLastError(), baud);
    lost_ = false;
    session_.options.line_baud = baud;
    return "";
}

bool PortDriver::Close() {
    // Cancelled while the port is still open; a closed port skips the session and returns false.
    const bool cancelled = IsOpen() && session_.CancelUnfinishedTransfer();
    port_.close();
    port_.notify_hwnd = nullptr;
    return cancelled;
}

bool PortDriver::IsOpen() const {
    return port_.com_handle != INVALID_HANDLE_VALUE;
}

void PortDriver::NotifyWindow(HWND window) {
    port_.notify_hwnd = window;
}

void PortDriver::NotifyCallback(std::function<void()> callback) {
    port_.callback = std::move(callback);
}

// With the default 16 reads of at most 4095 bytes, one call takes up to 65520 bytes. The port is
// checked again before each read, in case handling the last chunk closed it.
void PortDriver::ReadWaiting(int reads) {
    char chunk[kReadChunk];
    for (int i = 0; i < reads && IsOpen(); ++i) {
        // Clears any older error, so a read that merely finds nothing isn't taken for a lost port.
        SetLastError(ERROR_SUCCESS);
        const int count = port_.read(chunk, sizeof chunk);
        if (count <= 0) {
            NoteFailure(GetLastError());
            return;
        }
        session_.Feed(reinterpret_cast<const uint8_t *>(chunk), static_cast<size_t>(count));
    }
}

void PortDriver::Tick() {
    session_.Tick();
    // Checked after the session's tick, which may itself have written a frame and found the port
    // lost.
    if (!IsOpen() || lost_)
        return;
    DWORD errors = 0;
    COMSTAT status{};
    // The status values are not used; the call is a probe that notices a vanished device even when
    // nothing is being read or written.
    if (!ClearCommError(port_.com_handle, &errors, &status))
        NoteFailure(GetLastError());
}

bool PortDriver::OutputPending() {
    if (!IsOpen())
        return false;
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(port_.com_handle, &errors, &status) && status.cbOutQue > 0;
}

// The flag only ever goes up here, and other errors leave it alone; the port stays open until the
// front end closes it.
void PortDriver::NoteFailure(DWORD error) {
    if (PortLostError(error))
        lost_ = true;
}

// A callback takes the place of the window message; the two are never both used for one
// notification.
void PortDriver::NotifyingPort::notify() {
    if (callback)
        callback();
    else
        _thread_com::notify();
}

// ---- SessionListener ----------------------------------------------------------------------

void PortDriver::SendFrame(const uint8_t *frame, size_t length) {
    SetLastError(ERROR_SUCCESS);
    // A write that takes no bytes counts as failed too. The session gets no result back, so the
    // front end learns of a loss through Lost().
    if (port_.write(reinterpret_cast<const char *>(frame), static_cast<int>(length)) <= 0)
        NoteFailure(GetLastError());
}

void PortDriver::ShowStatus(const char *text, int32_t ticks) {
    listener_.ShowStatus(text, ticks);
}

void PortDriver::OnOutcome(const UpgradeReport &report) {
    listener_.OnOutcome(report);
}

void PortDriver::OnBlockSent(int32_t block_index, int32_t send_number) {
    listener_.OnBlockSent(block_index, send_number);
}

void PortDriver::OnBlockAcknowledged(int32_t done, int32_t count) {
    listener_.OnBlockAcknowledged(done, count);
}

void PortDriver::OnImageCheckSent(int32_t send_number) {
    listener_.OnImageCheckSent(send_number);
}

void PortDriver::OnClosingSent(int32_t send_number) {
    listener_.OnClosingSent(send_number);
}

void PortDriver::OnVersion(uint8_t model_code, uint8_t version_byte) {
    listener_.OnVersion(model_code, version_byte);
}

void PortDriver::OnAnnounced() {
    listener_.OnAnnounced();
}

void PortDriver::OnDeviceCrc(uint16_t device_crc, bool matches) {
    listener_.OnDeviceCrc(device_crc, matches);
}

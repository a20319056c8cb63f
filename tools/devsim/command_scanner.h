// The device's reading of the host's frames: one CrcFrame (or the SumFrame CMD_SAVE_PARAMS)
// at the start of a byte stream, checked whole before anything acts on it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devsim {

enum class ScanStatus {
    NeedMore, // a frame has begun but not all its bytes are there
    Good,     // a whole, valid frame of `length` bytes
    Bad,      // not a valid frame: drop `length` bytes and look again
};

struct ScannedFrame {
    ScanStatus status = ScanStatus::NeedMore;
    // Good: the frame's total length. Bad: the bytes to drop before looking again: the whole
    // frame when it arrived whole and failed its check, else only the first byte.
    size_t length = 0;
    size_t span = 0;         // Bad: the bytes the failed attempt took up, for the log
    const char *reason = ""; // Bad: why
    uint8_t code = 0;        // Good: the command code
    const uint8_t *payload = nullptr;
    size_t payload_size = 0;
};

// The largest frame the host can build (its transmit buffer).
constexpr size_t MAX_COMMAND_FRAME_SIZE = 3072;

// Scans the frame that starts at data[0], which must be the first start byte 0xA5.
ScannedFrame ScanCommandFrame(const uint8_t *data, size_t size);

} // namespace devsim

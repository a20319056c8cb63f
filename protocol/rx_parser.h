// The receive parser: reassembles the device's SumFrame replies, one byte at a time, in its
// own receive buffer, whatever the chunks they arrive in. One parser per port: it knows no
// window and no other port. The caller feeds bytes, dispatches a frame when told one is
// complete and valid, then resets.
//
// The bytes come from outside, so no input may make it read or write outside its buffer: the
// write position wraps inside the buffer, and a frame (at most 257 bytes) always ends, valid
// or not, long before the buffer does.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t RX_BUFFER_SIZE = 513;

enum RxParserState : uint8_t {
    RX_WAIT_A5 = 0,     // the first start byte
    RX_WAIT_5A = 1,     // the second start byte
    RX_WAIT_LENGTH = 2, // the length byte L
    RX_BODY = 3,        // the remaining L - 1 bytes: type, payload, checksum, trailer
};

// Fixed positions of a reply in the receive buffer.
constexpr size_t RX_POS_LENGTH = 2;
constexpr size_t RX_POS_TYPE = 3;
constexpr size_t RX_POS_PAYLOAD = 4;

// A device writes each reply in one go, so a frame whose bytes stop coming for this many
// 10 ms ticks is broken (its length byte, say, was hit on the line and promises bytes that
// never come): it is dropped, or it would swallow the good replies that follow.
constexpr uint32_t RX_FRAME_GAP_TICKS = 50;

// The frame in `frame` passes the additive checksum: Sum8 of positions 2..L-1 equals the
// byte at position L (L, the length byte, at position 2).
bool CheckReplySum(const uint8_t *frame);

class RxParser {
public:
    // Feeds one received byte. True when it ended a frame whose trailer and checksum are
    // good: the reply stands in Buffer() from position 0 and the caller dispatches it, then
    // calls ResetBuffer. A frame that fails is dropped here and the parser waits for 0xA5.
    bool Feed(uint8_t b);
    // Counts one 10 ms tick without a received byte; drops a frame that waited too long.
    void IdleTick();
    // The next byte is stored from position 0 again.
    void ResetBuffer() { write_pos_ = 0; }

    const uint8_t *Buffer() const { return buffer_; }

private:
    void DropFrame();

    uint8_t buffer_[RX_BUFFER_SIZE] = {};
    uint32_t write_pos_ = 0;
    RxParserState state_ = RX_WAIT_A5;
    uint32_t remaining_ = 0; // bytes of the frame still to come
    uint32_t idle_ticks_ = 0;
};

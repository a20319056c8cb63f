#include "protocol/rx_parser.h"

#include "protocol/crc16.h"
#include "protocol/frames.h"

namespace {

// A length byte must leave at least the trailer to come after it.
constexpr uint8_t MIN_LENGTH_BYTE = 2;

} // namespace

bool CheckReplySum(const uint8_t *frame) {
    const uint32_t length = frame[RX_POS_LENGTH];
    const uint8_t sum =
        length > RX_POS_LENGTH ? Sum8(frame + RX_POS_LENGTH, length - RX_POS_LENGTH) : 0;
    return sum == frame[length];
}

void RxParser::DropFrame() {
    state = RX_WAIT_A5;
    ResetBuffer();
}

bool RxParser::Feed(uint8_t b) {
    idle_ticks = 0;
    buffer[write_pos] = b;
    if (++write_pos >= RX_BUFFER_SIZE)
        write_pos = 0;

    switch (state) {
    case RX_WAIT_A5:
        if (b == FRAME_START_1)
            state = RX_WAIT_5A;
        else
            ResetBuffer();
        return false;
    case RX_WAIT_5A:
        // A byte other than 0x5A ends the attempt; it is not looked at again as a new 0xA5.
        if (b == FRAME_START_2)
            state = RX_WAIT_LENGTH;
        else
            DropFrame();
        return false;
    case RX_WAIT_LENGTH:
        // Lengths 0 and 1 describe no frame: drop the attempt so the next frame is seen.
        if (b < MIN_LENGTH_BYTE) {
            DropFrame();
            return false;
        }
        remaining = b - 1u;
        state = RX_BODY;
        return false;
    case RX_BODY:
        if (remaining > 0)
            --remaining;
        if (remaining != 0)
            return false;
        state = RX_WAIT_A5;
        if (b == FRAME_TRAILER && CheckReplySum(buffer))
            return true;
        ResetBuffer();
        return false;
    default:
        // Whatever a test or a stray write left in the state, start over cleanly.
        DropFrame();
        return false;
    }
}

void RxParser::IdleTick() {
    if (state == RX_WAIT_A5)
        return;
    if (++idle_ticks >= RX_FRAME_GAP_TICKS)
        DropFrame();
}

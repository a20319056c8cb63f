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
    state_ = RX_WAIT_A5;
    ResetBuffer();
}

bool RxParser::Feed(uint8_t b) {
    idle_ticks_ = 0;
    buffer_[write_pos_] = b;
    if (++write_pos_ >= RX_BUFFER_SIZE)
        write_pos_ = 0;

    switch (state_) {
    case RX_WAIT_A5:
        if (b == FRAME_START_1)
            state_ = RX_WAIT_5A;
        else
            ResetBuffer();
        return false;
    case RX_WAIT_5A:
        // A byte other than 0x5A ends the attempt; it is not looked at again as a new 0xA5.
        if (b == FRAME_START_2)
            state_ = RX_WAIT_LENGTH;
        else
            DropFrame();
        return false;
    case RX_WAIT_LENGTH:
        // Lengths 0 and 1 describe no frame: drop the attempt so the next frame is seen.
        if (b < MIN_LENGTH_BYTE) {
            DropFrame();
            return false;
        }
        remaining_ = b - 1u;
        state_ = RX_BODY;
        return false;
    case RX_BODY:
        break;
    }
    if (remaining_ > 0)
        --remaining_;
    if (remaining_ != 0)
        return false;
    state_ = RX_WAIT_A5;
    if (b == FRAME_TRAILER && CheckReplySum(buffer_))
        return true;
    ResetBuffer();
    return false;
}

void RxParser::IdleTick() {
    if (state_ == RX_WAIT_A5)
        return;
    if (++idle_ticks_ >= RX_FRAME_GAP_TICKS)
        DropFrame();
}

#include "protocol/rx_parser.h"

#include "protocol/crc16.h"
#include "protocol/frames.h"

uint8_t RxBuffer[RX_BUFFER_SIZE];
uint32_t RxWritePos = 0;
uint8_t RxState = RX_WAIT_A5;
uint32_t RxRemaining = 0;
uint32_t RxIdleTicks = 0;

namespace {

// A length byte must leave at least the trailer to come after it.
constexpr uint8_t MIN_LENGTH_BYTE = 2;

void DropFrame() {
    RxState = RX_WAIT_A5;
    ResetRxBuffer();
}

} // namespace

void ResetRxBuffer() {
    RxWritePos = 0;
}

bool CheckReplySum() {
    const uint32_t length = RxBuffer[RX_POS_LENGTH];
    const uint8_t sum =
        length > RX_POS_LENGTH ? Sum8(RxBuffer + RX_POS_LENGTH, length - RX_POS_LENGTH) : 0;
    return sum == RxBuffer[length];
}

bool RxFeedByte(uint8_t b) {
    RxIdleTicks = 0;
    RxBuffer[RxWritePos] = b;
    if (++RxWritePos >= RX_BUFFER_SIZE)
        RxWritePos = 0;

    switch (RxState) {
    case RX_WAIT_A5:
        if (b == FRAME_START_1)
            RxState = RX_WAIT_5A;
        else
            ResetRxBuffer();
        return false;
    case RX_WAIT_5A:
        // A byte other than 0x5A ends the attempt; it is not looked at again as a new 0xA5.
        if (b == FRAME_START_2)
            RxState = RX_WAIT_LENGTH;
        else
            DropFrame();
        return false;
    case RX_WAIT_LENGTH:
        // Lengths 0 and 1 describe no frame: drop the attempt so the next frame is seen.
        if (b < MIN_LENGTH_BYTE) {
            DropFrame();
            return false;
        }
        RxRemaining = b - 1u;
        RxState = RX_BODY;
        return false;
    case RX_BODY:
        if (RxRemaining > 0)
            --RxRemaining;
        if (RxRemaining != 0)
            return false;
        RxState = RX_WAIT_A5;
        if (b == FRAME_TRAILER && CheckReplySum())
            return true;
        ResetRxBuffer();
        return false;
    default:
        // The state is a plain global: whatever it holds, start over cleanly.
        DropFrame();
        return false;
    }
}

void RxIdleTick() {
    if (RxState == RX_WAIT_A5)
        return;
    if (++RxIdleTicks >= RX_FRAME_GAP_TICKS)
        DropFrame();
}

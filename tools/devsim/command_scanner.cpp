#include "tools/devsim/command_scanner.h"

#include "protocol/crc16.h"
#include "protocol/frames.h"

namespace devsim {

namespace {

// A false start: only its first byte is dropped, the rest is looked at again.
ScannedFrame FalseStart(const char *reason, size_t span) {
    ScannedFrame frame;
    frame.status = ScanStatus::Bad;
    frame.reason = reason;
    frame.length = 1;
    frame.span = span;
    return frame;
}

// A frame that arrived whole and failed its check is dropped whole.
ScannedFrame Broken(const char *reason, size_t total) {
    ScannedFrame frame;
    frame.status = ScanStatus::Bad;
    frame.reason = reason;
    frame.length = total;
    frame.span = total;
    return frame;
}

ScannedFrame Good(size_t length, uint8_t code, const uint8_t *payload, size_t payload_size) {
    ScannedFrame frame;
    frame.status = ScanStatus::Good;
    frame.length = length;
    frame.code = code;
    frame.payload = payload;
    frame.payload_size = payload_size;
    return frame;
}

// CMD_SAVE_PARAMS is the host's one SumFrame: an 8-bit length and a checksum.
ScannedFrame ScanSumFrame(const uint8_t *data, size_t size) {
    const size_t length_byte = data[2];
    if (length_byte < 4)
        return FalseStart("length", 4);
    const size_t total = length_byte + 2;
    if (size < total)
        return ScannedFrame{};
    if (data[total - 1] != FRAME_TRAILER)
        return Broken("trailer", total);
    if (Sum8(data + 2, static_cast<uint32_t>(length_byte - 2)) != data[length_byte])
        return Broken("checksum", total);
    return Good(total, data[3], data + 4, length_byte - 4);
}

ScannedFrame ScanCrcFrame(const uint8_t *data, size_t size, size_t length_field) {
    if (length_field < 6)
        return FalseStart("length", 4);
    const size_t total = length_field + 2;
    if (size < total)
        return ScannedFrame{};
    if (data[total - 1] != FRAME_TRAILER)
        return Broken("trailer", total);
    const uint16_t carried = static_cast<uint16_t>(data[total - 3] | (data[total - 2] << 8));
    if (Crc16(data + 2, static_cast<uint32_t>(total - 5)) != carried)
        return Broken("crc", total);
    return Good(total, data[4], data + 5, total - CRC_FRAME_OVERHEAD);
}

} // namespace

ScannedFrame ScanCommandFrame(const uint8_t *data, size_t size) {
    if (size < 2)
        return ScannedFrame{};
    if (data[0] != FRAME_START_1 || data[1] != FRAME_START_2)
        return FalseStart("start bytes", 2);
    if (size < 4)
        return ScannedFrame{};
    // No CrcFrame the host can build is longer than its transmit buffer; a 16-bit length
    // beyond that is the 8-bit length and command of the SumFrame.
    const size_t length_field = data[2] | (data[3] << 8);
    if (length_field + 2 > MAX_COMMAND_FRAME_SIZE)
        return data[3] == CMD_SAVE_PARAMS ? ScanSumFrame(data, size) : FalseStart("length", 4);
    return ScanCrcFrame(data, size, length_field);
}

} // namespace devsim

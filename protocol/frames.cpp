/*
 * Builds two kinds of serial frame in the caller's buffer, one checked by a CRC-16 and the other
 * by an 8-bit sum, both ended by a trailer byte. The builders that take a payload check the
 * capacity before they write; the others delegate to them. A builder returns the frame size, or 0
 * with the buffer untouched when the frame does not fit.
 */
#include "protocol/frames.h"

#include "protocol/crc16.h"

#include <cstring>

namespace {

void PutLittleEndian16(uint8_t *out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value & 0xFF);
    out[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Completes a CrcFrame whose payload_size payload bytes already stand at out + 5.
size_t FinishCrcFrame(uint8_t *out, uint8_t command, size_t payload_size) {
    out[0] = FRAME_START_1;
    out[1] = FRAME_START_2;
    // The length counts all but the two start bytes. With 4 payload bytes it is 10, the CRC covers
    // the 7 bytes out[2] to out[8] and goes to out[9] and out[10], and the trailer stands at
    // out[11].
    PutLittleEndian16(out + 2, static_cast<uint32_t>(payload_size + 6));
    out[4] = command;
    const uint16_t crc = Crc16(out + 2, static_cast<uint32_t>(payload_size + 3));
    PutLittleEndian16(out + 5 + payload_size, crc);
    out[7 + payload_size] = FRAME_TRAILER;
    return payload_size + CRC_FRAME_OVERHEAD;
}

bool Fits(size_t frame_size, size_t capacity) {
    return frame_size <= capacity;
}

} // namespace

size_t BuildCrcFrame(uint8_t *out, size_t capacity, uint8_t command, const uint8_t *payload,
                     size_t payload_size) {
    // The first test keeps the sum in the second from wrapping round for a huge payload_size.
    if (payload_size > capacity || !Fits(payload_size + CRC_FRAME_OVERHEAD, capacity))
        return 0;
    if (payload_size > 0)
        std::memmove(out + 5, payload, payload_size);
    return FinishCrcFrame(out, command, payload_size);
}

size_t BuildShortCommandFrame(uint8_t *out, size_t capacity, uint8_t command) {
    return BuildCrcFrame(out, capacity, command, nullptr, 0);
}

size_t BuildDataBlockFrame(uint8_t *out, size_t capacity, uint8_t command, uint8_t block_number,
                           const uint8_t *data, size_t size) {
    if (size > capacity || !Fits(size + DATA_BLOCK_OVERHEAD, capacity))
        return 0;
    out[5] = block_number;
    if (size > 0)
        std::memmove(out + 6, data, size);
    // The block number counts as the first payload byte, hence size + 1.
    return FinishCrcFrame(out, command, size + 1);
}

size_t BuildVerifyFrame(uint8_t *out, size_t capacity, uint32_t image_length) {
    const uint8_t payload[4] = {
        static_cast<uint8_t>(image_length & 0xFF),
        static_cast<uint8_t>((image_length >> 8) & 0xFF),
        static_cast<uint8_t>((image_length >> 16) & 0xFF),
        static_cast<uint8_t>((image_length >> 24) & 0xFF),
    };
    return BuildCrcFrame(out, capacity, CMD_VERIFY, payload, sizeof payload);
}

size_t BuildSumFrame(uint8_t *out, size_t capacity, uint8_t type, const uint8_t *payload,
                     size_t payload_size) {
    const size_t total = payload_size + SUM_FRAME_OVERHEAD;
    if (total > MAX_SUM_FRAME_SIZE || !Fits(total, capacity))
        return 0;
    // Serves both as the length field, which leaves out the two start bytes, and as the index of
    // the checksum.
    const size_t length_byte = total - 2;
    out[0] = FRAME_START_1;
    out[1] = FRAME_START_2;
    out[2] = static_cast<uint8_t>(length_byte);
    out[3] = type;
    if (payload_size > 0)
        std::memmove(out + 4, payload, payload_size);
    out[length_byte] = Sum8(out + 2, static_cast<uint32_t>(length_byte - 2));
    out[length_byte + 1] = FRAME_TRAILER;
    return total;
}

size_t BuildSaveParamsFrame(uint8_t *out, size_t capacity) {
    return BuildSumFrame(out, capacity, CMD_SAVE_PARAMS, nullptr, 0);
}

// block_size must not be 0. Numbers wrap at 256: if the division gives 254, index 3 makes 257,
// which is sent as 1.
uint8_t BlockNumberFor(uint32_t block_index, uint32_t block_size) {
    return static_cast<uint8_t>((BLOCK_BASE_ADDRESS / block_size + block_index) & 0xFF);
}

#include "protocol/crc16.h"

#include <mutex>

namespace {

// The CRC parameters, set once by Crc16Init and constant afterwards.
struct CrcParameters {
    uint32_t mask;
    uint32_t top_bit;
    uint32_t initial;
};

CrcParameters CrcParams;
uint16_t CrcTable[256];

constexpr uint32_t CRC_POLYNOMIAL = 0x1021;

void BuildCrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & CrcParams.top_bit) ? (c << 1) ^ CRC_POLYNOMIAL : c << 1;
        CrcTable[i] = static_cast<uint16_t>(c & CrcParams.mask);
    }
}

} // namespace

void Crc16Init() {
    // The window and the simulated device may both start up in one process while the other
    // is already computing CRCs: the table is built exactly once, so nobody reads it while it
    // is written.
    static std::once_flag built;
    std::call_once(built, [] {
        CrcParams.mask = 0xFFFF;
        CrcParams.top_bit = 0x8000;
        BuildCrcTable();
        CrcParams.initial = 0xFFFF;
    });
}

uint16_t Crc16(const uint8_t *data, uint32_t length) {
    uint32_t crc = CrcParams.initial;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t index = ((crc >> 8) ^ data[i]) & 0xFF;
        crc = ((crc << 8) ^ CrcTable[index]) & CrcParams.mask;
    }
    return static_cast<uint16_t>(crc & CrcParams.mask);
}

uint8_t Sum8(const uint8_t *data, uint32_t length) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

#include "protocol/crc16.h"

#include <array>

namespace {

constexpr uint16_t CRC_POLYNOMIAL = 0x1021;
constexpr uint16_t CRC_INITIAL = 0xFFFF;

// One entry per value of the byte shifted in, built by the compiler: there is nothing to set
// up at run time, so any thread may compute a CRC at any moment.
constexpr std::array<uint16_t, 256> BuildCrcTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x8000) ? (c << 1) ^ CRC_POLYNOMIAL : c << 1;
        table[i] = static_cast<uint16_t>(c);
    }
    return table;
}

constexpr std::array<uint16_t, 256> CrcTable = BuildCrcTable();
static_assert(CrcTable[1] == CRC_POLYNOMIAL && CrcTable[0xFF] == 0x1EF0);

} // namespace

uint16_t Crc16(const uint8_t *data, uint32_t length) {
    uint16_t crc = CRC_INITIAL;
    for (uint32_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ CrcTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

uint8_t Sum8(const uint8_t *data, uint32_t length) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

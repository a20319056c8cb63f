// Intel HEX and S-record lines written by hand for the tests, each with its right checksum, so
// that a test breaks exactly the one thing it means to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace image_files_test {

using Bytes = std::vector<uint8_t>;

inline std::string HexDigits(const Bytes &bytes) {
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// ":LLAAAATT<data>CC" and a newline.
inline std::string Ihex(uint8_t type, uint16_t address, const Bytes &data = {}) {
    Bytes bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    bytes.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
    return ":" + HexDigits(bytes) + "\n";
}

inline std::string IhexData(uint16_t address, const Bytes &data) {
    return Ihex(0x00, address, data);
}
inline std::string IhexEnd() {
    return Ihex(0x01, 0);
}
// Extended linear (04) and segment (02) address records.
inline std::string IhexLinear(uint16_t upper) {
    return Ihex(0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}
inline std::string IhexSegment(uint16_t segment) {
    return Ihex(0x02, 0, {static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment)});
}

// "Stcc<address><data>ss" and a newline; the address as wide as the type has it.
inline std::string Srec(int type, uint32_t address, const Bytes &data = {}) {
    const int widths[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    const int width = widths[type];
    Bytes bytes{static_cast<uint8_t>(width + data.size() + 1)};
    for (int i = width - 1; i >= 0; --i)
        bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    bytes.push_back(static_cast<uint8_t>(~sum));
    return "S" + std::to_string(type) + HexDigits(bytes) + "\n";
}

} // namespace image_files_test

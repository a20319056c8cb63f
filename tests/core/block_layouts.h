// How images are cut into blocks: lengths and block sizes, with the block count and the
// number of the first block that each must give.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz_test {

struct LayoutCase {
    const char *name;
    uint32_t length;
    uint16_t block_size;
    int blocks;
    uint8_t first_number;
};

inline constexpr LayoutCase kLayouts[] = {
    {"TwoThousandFiveHundredBytesIn1024ByteBlocks", 2500, 1024, 3, 0x20},
    {"ExactlyOne2048ByteBlock", 2048, 2048, 1, 0x10},
    {"OneByte", 1, 1024, 1, 0x20},
    {"LargestImageIn1024ByteBlocks", 131071, 1024, 128, 0x20},
    {"LargestImageIn2048ByteBlocks", 262143, 2048, 128, 0x10},
};
inline constexpr size_t kLayoutCount = sizeof kLayouts / sizeof kLayouts[0];

} // namespace qz_test

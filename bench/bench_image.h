// The image the benchmarks write: bytes that look random and are the same in every run.
#pragma once

#include <cstdint>
#include <vector>

// The largest image both block sizes accept: under 128 blocks of 1024 bytes.
constexpr uint32_t kImageLength = 128 * 1024 - 1;

inline std::vector<uint8_t> BenchImage() {
    std::vector<uint8_t> image(kImageLength);
    uint32_t state = 0x51A7E5u;
    for (uint8_t &b : image) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    return image;
}

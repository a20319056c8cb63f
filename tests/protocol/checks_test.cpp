/*
 * Pins the two checksums the frames carry, a 16-bit CRC and an 8-bit sum, to fixed values over
 * short inputs, the empty one included. Each is computed over a bare span, without start bytes or
 * trailer.
 */
#include "protocol/crc16.h"
#include "tests/protocol/bytes.h"

#include <gtest/gtest.h>

using namespace protocol_test;

namespace {

struct CheckCase {
    const char *name;
    Bytes data;
    uint16_t crc;
};

TEST(Crc16, KnownValues) {
    const std::string digits = "123456789";
    // The values are compared as numbers; in a frame the low byte goes first, so 0xFD85 appears as
    // 85 FD.
    const CheckCase cases[] = {
        {"the nine ASCII digits", Bytes(digits.begin(), digits.end()), 0x29B1},
        {"CMD_READ_VERSION's span", Hex("06 00 90"), 0xFD85},
        {"zero bytes", {}, 0xFFFF},
        {"one zero byte (table entry 0xFF)", Hex("00"), 0xE1F0},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Crc16(c.data.data(), static_cast<uint32_t>(c.data.size())), c.crc);
    }
}

TEST(Crc16, StartsAfreshOnEveryCall) {
    const Bytes span = Hex("06 00 90");
    // An unrelated call first: state kept between calls would change the results below.
    Crc16(Hex("12 34 56").data(), 3);
    EXPECT_EQ(Crc16(span.data(), 3), 0xFD85);
    EXPECT_EQ(Crc16(span.data(), 3), 0xFD85);
}

TEST(Sum8, KnownValues) {
    // The carry is dropped: FF + 02 is 0x101, leaving 01, and 05 + FA + 01 is 0x100, leaving 00.
    const struct {
        const char *name;
        Bytes data;
        uint8_t sum;
    } cases[] = {
        {"CMD_SAVE_PARAMS's span", Hex("04 86"), 0x8A},
        {"wraps modulo 256", Hex("FF 02"), 0x01},
        {"zero bytes", {}, 0x00},
        {"an acknowledgement's span", Hex("05 FA 01"), 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Sum8(c.data.data(), static_cast<uint32_t>(c.data.size())), c.sum);
    }
}

} // namespace

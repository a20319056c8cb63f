/*
 * Compares the output of the frame builders byte for byte with frames written out in hex. Two
 * layouts are covered: one with a two-byte length and a CRC, the other with a one-byte length and
 * an 8-bit sum. Both start with A5 5A and end with AA, and in both the length counts everything
 * after the two start bytes. Block numbering and the refusal of blocks that do not fit are checked
 * as well.
 */
#include "protocol/crc16.h"
#include "protocol/frames.h"
#include "tests/protocol/bytes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace protocol_test;

namespace {

class Frames : public ::testing::Test {};

// Copies just the length the builder reported, so a builder that returned 0 shows up as an empty
// string in the comparison.
Bytes Built(const uint8_t *buffer, size_t length) {
    return Bytes(buffer, buffer + length);
}

// After A5 5A come the length, the command, the CRC and the trailer. 06 00 is 2 + 1 + 2 + 1 = 6,
// low byte first, and the whole frame has 8 bytes.
TEST_F(Frames, ShortCommandFrames) {
    const struct {
        const char *name;
        uint8_t command;
        const char *bytes;
    } cases[] = {
        {"CMD_READ_VERSION", CMD_READ_VERSION, "A5 5A 06 00 90 85 FD AA"},
        {"CMD_UPGRADE_VERSION", CMD_UPGRADE_VERSION, "A5 5A 06 00 92 C7 DD AA"},
        {"CMD_RUN", CMD_RUN, "A5 5A 06 00 AA 9C 6A AA"},
        {"CMD_CONNECT", CMD_CONNECT, "A5 5A 06 00 DD EC 64 AA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[64];
        const size_t length = BuildShortCommandFrame(out, sizeof out, c.command);
        EXPECT_EQ(ToHex(Built(out, length)), c.bytes);
    }
}

// The four-byte image length goes low byte first, 0x12345 as 45 23 01 00, and raises the frame's
// own length from 6 to 0A.
TEST_F(Frames, VerifyFrameCarriesTheImageLength) {
    const struct {
        const char *name;
        uint32_t length;
        const char *bytes;
    } cases[] = {
        {"an image of 0x12345 bytes", 0x12345, "A5 5A 0A 00 02 45 23 01 00 7D 78 AA"},
        {"no image", 0, "A5 5A 0A 00 02 00 00 00 00 03 46 AA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[64];
        const size_t length = BuildVerifyFrame(out, sizeof out, c.length);
        EXPECT_EQ(ToHex(Built(out, length)), c.bytes);
    }
}

TEST_F(Frames, SaveParamsIsTheHostsOneSumFrame) {
    uint8_t out[16];
    const size_t length = BuildSaveParamsFrame(out, sizeof out);
    EXPECT_EQ(ToHex(Built(out, length)), "A5 5A 04 86 8A AA");
}

// A port's transmit buffer, as a session has one.
uint8_t TxBuffer[TX_BUFFER_SIZE];

// A block frame adds 9 bytes to its data: 1024 + 9 = 1033. Its length field is 1033 - 2 = 0x0407,
// sent as 07 04, and the block number is the sixth byte.
TEST_F(Frames, FirstZeroBlockOf1024Bytes) {
    static uint8_t zeros[1024];
    const size_t length =
        BuildDataBlockFrame(TxBuffer, sizeof TxBuffer, CMD_DATA_BLOCK, 0x20, zeros, sizeof zeros);
    ASSERT_EQ(length, 1033u);
    EXPECT_EQ(ToHex(TxBuffer, 6), "A5 5A 07 04 01 20");
    // ASSERT ends the test at the first wrong byte instead of reporting up to 1024 of them.
    for (size_t i = 6; i < 1030; ++i)
        ASSERT_EQ(TxBuffer[i], 0) << "data byte " << i - 6;
    EXPECT_EQ(ToHex(TxBuffer + 1030, 3), "37 85 AA");
}

TEST_F(Frames, BlockOf2048Bytes) {
    static uint8_t data[2048];
    // The factor 7 is odd, so any 256 neighbouring bytes all differ and data copied to a shifted
    // place would be noticed.
    for (size_t i = 0; i < sizeof data; ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    const size_t length =
        BuildDataBlockFrame(TxBuffer, sizeof TxBuffer, CMD_DATA_BLOCK, 0x10, data, sizeof data);
    ASSERT_EQ(length, 2057u);
    EXPECT_EQ(ToHex(TxBuffer, 6), "A5 5A 07 08 01 10");
    EXPECT_EQ(std::memcmp(TxBuffer + 6, data, sizeof data), 0);
    // The CRC covers two length bytes, the command, the block number and the data, and so ends
    // just before index 2054, where its low byte stands.
    const uint16_t crc = Crc16(TxBuffer + 2, 2048 + 4);
    EXPECT_EQ(TxBuffer[2054], crc & 0xFF);
    EXPECT_EQ(TxBuffer[2055], crc >> 8);
    EXPECT_EQ(TxBuffer[2056], 0xAA);
}

// A block whose frame would not fit the buffer is not built at all: no byte lands past the
// buffer's end, and the caller learns it by the length 0.
TEST_F(Frames, ABlockTooLargeForTheBufferIsNotBuilt) {
    static uint8_t data[4096];
    std::memset(data, 0x5C, sizeof data);
    // The small buffer misses by one byte: 8 data bytes need a frame of 17, and the capacity is
    // 16.
    const struct {
        const char *name;
        size_t capacity;
        size_t size;
        size_t expected;
    } cases[] = {
        {"the largest block TxBuffer holds", TX_BUFFER_SIZE, MAX_BLOCK_DATA_SIZE, TX_BUFFER_SIZE},
        {"one byte more", TX_BUFFER_SIZE, MAX_BLOCK_DATA_SIZE + 1, 0},
        {"far too large", TX_BUFFER_SIZE, sizeof data, 0},
        {"a small buffer", 16, 8, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The array is longer than any capacity in the table, so a write past the capacity lands
        // in bytes the test can inspect. The fill 0xEE differs from the data's 0x5C and from the
        // first start byte.
        static uint8_t buffer[TX_BUFFER_SIZE + 64];
        std::memset(buffer, 0xEE, sizeof buffer);
        const size_t length =
            BuildDataBlockFrame(buffer, c.capacity, CMD_DATA_BLOCK, 0x20, data, c.size);
        EXPECT_EQ(length, c.expected);
        for (size_t i = c.capacity; i < sizeof buffer; ++i) {
            ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " past the capacity was written";
        }
        if (c.expected == 0) {
            EXPECT_EQ(buffer[0], 0xEE) << "a frame that does not fit is not begun";
        }
    }
}

// The device's replies, built the way the simulated device builds them.
TEST_F(Frames, ReplySumFrames) {
    // The length is the payload plus 4, for itself, the type, the sum and the trailer. For the
    // version reply, 06 + 90 + 28 + 7B is 0x139, which leaves the sum 39.
    const struct {
        const char *name;
        uint8_t type;
        Bytes payload;
        const char *bytes;
    } cases[] = {
        {"block acknowledged", RPL_BLOCK_ACK, Hex("01"), "A5 5A 05 FA 01 00 AA"},
        {"closing command acknowledged", RPL_BLOCK_ACK, Hex("92"), "A5 5A 05 FA 92 91 AA"},
        {"connect announcement", RPL_CONNECT, {}, "A5 5A 04 DD E1 AA"},
        {"version 0x28, 1.23", RPL_VERSION, Hex("28 7B"), "A5 5A 06 90 28 7B 39 AA"},
        {"verify CRC 0x1234", RPL_VERIFY, Hex("34 12"), "A5 5A 06 02 34 12 4E AA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[MAX_SUM_FRAME_SIZE];
        const size_t length =
            BuildSumFrame(out, sizeof out, c.type, c.payload.data(), c.payload.size());
        EXPECT_EQ(ToHex(Built(out, length)), c.bytes);
    }
    // The 8 spare bytes make the refusal below depend on the length byte alone: 251 + 4 = 255
    // still fits it, 252 + 4 = 256 does not, though the buffer would have room.
    uint8_t out[MAX_SUM_FRAME_SIZE + 8];
    static const uint8_t big[300] = {};
    EXPECT_EQ(BuildSumFrame(out, sizeof out, 0x03, big, 251), MAX_SUM_FRAME_SIZE);
    EXPECT_EQ(BuildSumFrame(out, sizeof out, 0x03, big, 252), 0u) << "L would not fit a byte";
}

// A block number is the block's address divided by the block size. Index 0 gives 0x20 * 1024 =
// 0x10 * 2048 = 0x8000, the base address, and index 127 of 2048 gives 0x10 + 127 = 0x8F.
TEST_F(Frames, BlockNumbers) {
    const struct {
        uint32_t index;
        uint32_t block_size;
        uint8_t number;
    } cases[] = {
        {0, 1024, 0x20}, {2, 1024, 0x22}, {127, 1024, 0x9F},
        {0, 2048, 0x10}, {1, 2048, 0x11}, {127, 2048, 0x8F},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " of " + std::to_string(c.block_size));
        EXPECT_EQ(BlockNumberFor(c.index, c.block_size), c.number);
        EXPECT_EQ(uint32_t(c.number) * c.block_size - BLOCK_BASE_ADDRESS, c.index * c.block_size);
    }
}

} // namespace

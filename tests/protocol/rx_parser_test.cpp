#include "protocol/crc16.h"
#include "protocol/rx_parser.h"
#include "tests/protocol/bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace protocol_test;

namespace {

// Feeds bytes the way a session does: a valid frame is taken, then the buffer is reset.
class RxParser : public ::testing::Test {
protected:
    void SetUp() override { parser_ = std::make_unique<::RxParser>(); }

    // The frames taken, in hex.
    std::vector<std::string> Feed(const Bytes &bytes) {
        std::vector<std::string> frames;
        for (uint8_t b : bytes) {
            if (parser_->Feed(b)) {
                frames.push_back(Taken());
                parser_->ResetBuffer();
            }
        }
        return frames;
    }
    // The frame standing in the buffer, as the caller dispatches it.
    std::string Taken() const {
        return ToHex(parser_->Buffer(), parser_->Buffer()[RX_POS_LENGTH] + 2u);
    }

    // On the heap and alone in its allocation, so that the address sanitizer sees any write
    // past its buffer.
    std::unique_ptr<::RxParser> parser_;
};

const char *const GOOD_ACK = "A5 5A 05 FA 01 00 AA";

struct Reply {
    const char *name;
    const char *bytes;
};

const Reply REPLIES[] = {
    {"block acknowledged", "A5 5A 05 FA 01 00 AA"},
    {"closing command acknowledged", "A5 5A 05 FA 92 91 AA"},
    {"connect announcement", "A5 5A 04 DD E1 AA"},
    {"version 0x28, 1.23", "A5 5A 06 90 28 7B 39 AA"},
    {"verify CRC 0x1234", "A5 5A 06 02 34 12 4E AA"},
    {"version reply without payload", "A5 5A 04 90 94 AA"},
    {"unknown type 0x03", "A5 5A 04 03 07 AA"},
    {"longest frame, L = 255", nullptr},
};

Bytes LongestFrame() {
    Bytes frame = Hex("A5 5A FF 03");
    for (int i = 4; i < 255; ++i)
        frame.push_back(static_cast<uint8_t>(i));
    frame.push_back(Sum8(frame.data() + 2, 253));
    frame.push_back(0xAA);
    return frame;
}

TEST_F(RxParser, EachReplyIsTakenOnceAtItsLastByte) {
    for (const Reply &reply : REPLIES) {
        SCOPED_TRACE(reply.name);
        const Bytes bytes = reply.bytes ? Hex(reply.bytes) : LongestFrame();
        const Bytes head(bytes.begin(), bytes.end() - 1);
        EXPECT_TRUE(Feed(head).empty()) << "taken before its last byte";
        EXPECT_EQ(Feed({bytes.back()}), std::vector<std::string>{ToHex(bytes)});
        // Nothing of it is left behind: the same reply again is taken again, whole.
        EXPECT_EQ(Feed(bytes), std::vector<std::string>{ToHex(bytes)});
    }
}

TEST_F(RxParser, DroppedFramesAndTheReplyBehindThem) {
    const struct {
        const char *name;
        const char *ahead;
    } cases[] = {
        {"two stray bytes", "00 11"},
        {"wrong checksum", "A5 5A 05 FA 01 01 AA"},
        {"wrong trailer", "A5 5A 05 FA 01 00 AB"},
        {"empty checksum span, L = 2", "A5 5A 02 AA"},
        {"a second 0xA5 ends the attempt", "A5 A5 5A 05 FA 01 00 AA"},
        {"length byte 0", "A5 5A 00"},
        {"length byte 1", "A5 5A 01"},
        {"start byte without 0x5A", "A5 00"},
        {"the parser's own trailer byte alone", "AA 5A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_TRUE(Feed(Hex(c.ahead)).empty());
        EXPECT_EQ(Feed(Hex(GOOD_ACK)), std::vector<std::string>{GOOD_ACK});
    }
}

TEST_F(RxParser, LengthTwoIsNeverAccepted) {
    // Whatever the fourth byte, L = 2 compares an empty sum (0) with the length byte (2).
    for (int last = 0; last < 256; ++last) {
        SCOPED_TRACE(last);
        SetUp();
        EXPECT_TRUE(Feed({0xA5, 0x5A, 0x02, static_cast<uint8_t>(last)}).empty());
        EXPECT_EQ(Feed(Hex(GOOD_ACK)), std::vector<std::string>{GOOD_ACK});
    }
}

// A caller that takes frames without ever resetting the buffer: the bytes still land inside
// it (the address sanitizer would see any that did not), and once reset it takes the next
// frame whole.
TEST_F(RxParser, ACallerThatNeverResetsLeavesItInsideItsBuffer) {
    const Bytes longest = LongestFrame();
    size_t taken = 0;
    for (int i = 0; i < 8; ++i)
        for (uint8_t b : longest)
            taken += parser_->Feed(b) ? 1 : 0;
    EXPECT_GE(taken, 1u);
    parser_->ResetBuffer();
    EXPECT_EQ(Feed(Hex(GOOD_ACK)), std::vector<std::string>{GOOD_ACK});
}

// Whatever comes from the line, whatever the parser accepts is a well-formed frame at the
// front of its buffer. Run under the address sanitizer, this also catches any access past the
// buffer.
TEST_F(RxParser, RandomInputStaysInBoundsAndOnlyWellFormedFramesPass) {
    std::mt19937 random(20261215);
    // Bytes the protocol gives meaning to come often, so that frames begin and end.
    const uint8_t favourites[] = {0xA5, 0x5A, 0xAA, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0xFF};
    size_t accepted = 0;
    for (int i = 0; i < 2000000; ++i) {
        const uint32_t draw = random();
        const uint8_t b = (draw & 0x100) ? favourites[(draw >> 9) % sizeof favourites]
                                         : static_cast<uint8_t>(draw);
        if (!parser_->Feed(b))
            continue;
        ++accepted;
        const uint8_t *frame = parser_->Buffer();
        const uint32_t length = frame[RX_POS_LENGTH];
        ASSERT_GE(length, 3u);
        ASSERT_EQ(frame[0], 0xA5);
        ASSERT_EQ(frame[1], 0x5A);
        ASSERT_EQ(frame[length + 1], 0xAA);
        ASSERT_EQ(Sum8(frame + 2, length - 2), frame[length]);
        ASSERT_EQ(b, 0xAA) << "a frame was taken before its trailer";
        parser_->ResetBuffer();
    }
    EXPECT_GT(accepted, 0u) << "the sweep never formed a frame: it tested nothing";
}

} // namespace

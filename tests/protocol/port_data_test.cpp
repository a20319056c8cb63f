#include "protocol/frames.h"
#include "protocol/rx_parser.h"
#include "tests/protocol/window_line.h"

namespace protocol_test {
namespace {

using PortData = WindowLine;

const char *const CONNECT_FRAME = "A5 5A 06 00 DD EC 64 AA";

struct ReplyCase {
    const char *name;
    const char *bytes;
    uint16_t source_crc;
    const char *status;
    const char *sent;
};

const ReplyCase REPLIES[] = {
    {"version 0x28, 1.23", "A5 5A 06 90 28 7B 39 AA", 0, "QZ-Kite,Version Number:1.23", ""},
    {"verify CRC 0x1234", "A5 5A 06 02 34 12 4E AA", 0x1234,
     "源文件CRC16：0x1234，目标文件CRC16：0x1234，校验正确", ""},
    {"connect announcement", "A5 5A 04 DD E1 AA", 0, "连接成功！", CONNECT_FRAME},
    // Its fields are read at their fixed places: the checksum and the trailer.
    {"version reply without payload", "A5 5A 04 90 94 AA", 0, "QZ-Unknow,Version Number:1.70", ""},
};

// Each reply acts exactly once, whether it comes whole or split at any place over several
// WM_PORT_DATA messages, and not before its last byte.
TEST_F(PortData, EachReplyWholeOrSplitAtEveryPlace) {
    for (const ReplyCase &reply : REPLIES) {
        const Bytes bytes = Hex(reply.bytes);
        dlg_->m_wSourceCrc = reply.source_crc;
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(reply.name) + ", cut after byte " + std::to_string(cut));
            ClearStatus();
            if (cut == 0) {
                Deliver(bytes);
            } else {
                Deliver(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
                EXPECT_EQ(Status(), "") << "acted on before its last byte";
                Deliver(Bytes(bytes.begin() + static_cast<long>(cut), bytes.end()));
            }
            EXPECT_EQ(Status(), reply.status);
            EXPECT_EQ(ToHex(TakeSent()), reply.sent);
        }
    }
}

TEST_F(PortData, ASplitOverThreeMessages) {
    DeliverInPieces(Hex("A5 5A 06 90 28 7B 39 AA"), {1, 4});
    EXPECT_EQ(Status(), "QZ-Kite,Version Number:1.23");
}

// Whatever is dropped ahead of it, a good reply in the same chunk right behind is acted on.
TEST_F(PortData, DroppedBytesAndTheReplyBehindThem) {
    const struct {
        const char *name;
        const char *ahead;
    } cases[] = {
        {"two stray bytes", "00 11"},
        {"wrong checksum", "A5 5A 05 FA 01 01 AA"},
        {"wrong trailer", "A5 5A 05 FA 01 00 AB"},
        {"empty checksum span", "A5 5A 02 AA"},
        {"an A5 A5 start, lost", "A5 A5 5A 05 FA 01 00 AA"},
        {"length byte 0", "A5 5A 00"},
        {"length byte 1", "A5 5A 01"},
        {"an unknown type with a good checksum", "A5 5A 04 03 07 AA"},
        {"a connect announcement with a wrong checksum", "A5 5A 04 DD E0 AA"},
    };
    const Bytes version = Hex("A5 5A 06 90 28 7B 39 AA");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearStatus();
        Deliver(Hex(c.ahead));
        EXPECT_EQ(Status(), "") << "the dropped bytes had an effect";
        Deliver(Concat({Hex(c.ahead), version}));
        EXPECT_EQ(Status(), "QZ-Kite,Version Number:1.23");
        EXPECT_TRUE(TakeSent().empty()) << "something was answered";
        EXPECT_EQ(dlg_->m_Port.Session().parser.state, RX_WAIT_A5);
    }
}

TEST_F(PortData, EveryConnectAnnouncementIsAnsweredInItsTurn) {
    const Bytes announce = Hex("A5 5A 04 DD E1 AA");
    Deliver(announce);
    Deliver(Concat({announce, Hex("00"), announce}));
    EXPECT_EQ(ToHex(TakeSent()),
              std::string(CONNECT_FRAME) + " " + CONNECT_FRAME + " " + CONNECT_FRAME);
    EXPECT_EQ(Status(), "连接成功！");
    EXPECT_EQ(StatusTicks, 30);
}

// More than one read's worth at once: the window reads at most 255 bytes a message, and the
// rest waits for the next message; nothing is lost across the boundary.
TEST_F(PortData, AChunkLongerThanOneRead) {
    Bytes chunk(250, 0x00);
    const Bytes announce = Hex("A5 5A 04 DD E1 AA");
    chunk.insert(chunk.end(), announce.begin(), announce.end()); // straddles byte 255
    chunk.insert(chunk.end(), announce.begin(), announce.end());
    Deliver(chunk);
    EXPECT_EQ(ToHex(TakeSent()), std::string(CONNECT_FRAME) + " " + CONNECT_FRAME);
}

} // namespace
} // namespace protocol_test

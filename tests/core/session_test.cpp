// Sessions side by side in one process, each with its own parser, engine, image and
// transmit buffer; the engine's timing and pacing tick by tick, with no window.
#include "tests/core/session_fixture.h"

#include <gtest/gtest.h>

namespace core_test {
namespace {

TEST(Sessions, SideBySideEachSendsItsOwnImageInItsOwnBlocks) {
    auto a = NewSession();
    auto b = NewSession();
    a->Load(2500, 1024, 1);
    b->Load(5000, 2048, 2);
    a->session.StartUpgrade();
    b->session.StartUpgrade();
    a->Tick();
    b->Tick();

    std::vector<Bytes> sent_a = a->listener.Take();
    std::vector<Bytes> sent_b = b->listener.Take();
    ASSERT_EQ(sent_a.size(), 1u);
    ASSERT_EQ(sent_b.size(), 1u);
    EXPECT_EQ(sent_a[0].size(), 1024 + DATA_BLOCK_OVERHEAD);
    EXPECT_EQ(sent_b[0].size(), 2048 + DATA_BLOCK_OVERHEAD);
    EXPECT_EQ(BlockNumber(sent_a[0]), 0x20);
    EXPECT_EQ(BlockNumber(sent_b[0]), 0x10);
    EXPECT_EQ(Bytes(sent_a[0].begin() + 6, sent_a[0].begin() + 6 + 1024),
              Bytes(a->image.bytes, a->image.bytes + 1024));
    EXPECT_EQ(Bytes(sent_b[0].begin() + 6, sent_b[0].begin() + 6 + 2048),
              Bytes(b->image.bytes, b->image.bytes + 2048));

    // An acknowledgement on one port advances that port's transfer only.
    a->Receive(Ack(CMD_DATA_BLOCK));
    a->Tick();
    b->Tick();
    sent_a = a->listener.Take();
    ASSERT_EQ(sent_a.size(), 1u);
    EXPECT_EQ(BlockNumber(sent_a[0]), 0x21);
    EXPECT_TRUE(b->listener.Take().empty());
    EXPECT_EQ(a->listener.Text(), "第1块数据发送成功！共3块");
    EXPECT_EQ(b->listener.Text(), "");
}

TEST(Sessions, EachParserReassemblesItsOwnReplyFromInterleavedChunks) {
    auto a = NewSession();
    auto b = NewSession();
    const Bytes version = Reply(RPL_VERSION, {40, 105});
    const Bytes connect = Reply(RPL_CONNECT, {});
    // Half of a's reply, the whole of b's, then the rest of a's: were the buffers shared,
    // b's frame would land in the middle of a's.
    a->Receive(Bytes(version.begin(), version.begin() + 3));
    b->Receive(connect);
    a->Receive(Bytes(version.begin() + 3, version.end()));
    EXPECT_EQ(a->listener.Text(), "QZ-Kite,Version Number:1.05");
    EXPECT_EQ(b->listener.Text(), "连接成功！");
    ASSERT_EQ(b->listener.frames.size(), 1u);
    EXPECT_EQ(b->listener.frames[0], ShortFrame(CMD_CONNECT));
    EXPECT_TRUE(a->listener.frames.empty()) << "a answered b's announcement";
}

struct TimeoutCase {
    const char *name;
    uint32_t baud;
    uint16_t block_size;
    int32_t ticks;
};

// A data frame is the block plus 9 bytes, 10 bits a byte on the line.
const TimeoutCase kTimeouts[] = {
    {"Unknown_rate", 0, 1024, 200},
    {"B4800_1024", 4800, 1024, 200 + 216}, // 1033 bytes: 2.152 s
    {"B4800_2048", 4800, 2048, 200 + 429}, // 2057 bytes: 4.285 s
    {"B9600_1024", 9600, 1024, 200 + 108}, // 1.076 s
    {"B9600_2048", 9600, 2048, 200 + 215}, // 2.143 s
    {"B19200_2048", 19200, 2048, 200},     // unchanged from here up
    {"B115200_1024", 115200, 1024, 200},
    {"B921600_2048", 921600, 2048, 200},
};

class Timeouts : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(Timeouts, ABlockWaitsForItsOwnWireTimeOnASlowLine) {
    const TimeoutCase &c = GetParam();
    auto s = NewSession();
    s->session.options.line_baud = c.baud;
    s->Load(3 * c.block_size, c.block_size);
    s->session.StartUpgrade();
    s->Tick();
    ASSERT_EQ(s->listener.Take().size(), 1u);
    // The send tick leaves the time-out one short, and the tick that finds it spent arms the
    // re-send, which goes out on the tick after.
    s->Tick(c.ticks);
    EXPECT_TRUE(s->listener.Take().empty()) << "re-sent before the time-out";
    s->Tick();
    const std::vector<Bytes> resent = s->listener.Take();
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(BlockNumber(resent[0]), BlockNumberFor(0, c.block_size));
}

INSTANTIATE_TEST_SUITE_P(Rates, Timeouts, ::testing::ValuesIn(kTimeouts),
                         [](const ::testing::TestParamInfo<TimeoutCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(Pacing, OnAcknowledgementTheNextBlockLeavesWithoutWaitingForATick) {
    for (const auto pacing :
         {EngineOptions::Pacing::NextTick, EngineOptions::Pacing::OnAcknowledgement}) {
        const bool at_once = pacing == EngineOptions::Pacing::OnAcknowledgement;
        SCOPED_TRACE(at_once ? "on acknowledgement" : "next tick");
        auto s = NewSession();
        s->session.options.pacing = pacing;
        s->Load(2500, 1024);
        s->session.StartUpgrade();
        // The first block too: at the start, or on the first tick.
        EXPECT_EQ(s->listener.Take().size(), at_once ? 1u : 0u);
        s->Tick();
        EXPECT_EQ(s->listener.Take().size(), at_once ? 0u : 1u) << "block 0 went out twice";
        s->Receive(Ack(CMD_DATA_BLOCK));
        const std::vector<Bytes> sent = s->listener.Take();
        ASSERT_EQ(sent.size(), at_once ? 1u : 0u);
        if (at_once) {
            EXPECT_EQ(BlockNumber(sent[0]), 0x21);
        }
        s->Tick();
        EXPECT_EQ(s->listener.Take().size(), at_once ? 0u : 1u) << "block 1 went out twice";
    }
}

} // namespace
} // namespace core_test

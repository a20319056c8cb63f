// How an image is cut into blocks: whole blocks of the block size, numbered so that block
// number x block size = offset + 0x8000, the last one completed with zeros, each acknowledged
// one counted on the status line, then the image check and the closing command. Two sessions
// side by side, each row beside another row, tick by tick.
#include "tests/core/block_layouts.h"
#include "tests/core/session_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace core_test {
namespace {

using qz_test::kLayoutCount;
using qz_test::kLayouts;
using qz_test::LayoutCase;

// One session working through its row; the checks of each step are made as it goes.
struct Lane {
    const LayoutCase &row;
    std::unique_ptr<SessionUnderTest> s = NewSession();
    int next = 0; // the block the next tick must send

    Lane(const LayoutCase &r, uint8_t seed) : row(r) {
        s->Load(row.length, row.block_size, seed);
        s->session.StartUpgrade();
    }
    bool Done() const { return next >= row.blocks; }

    Bytes ExpectedBlock() const {
        Bytes block(row.block_size, 0);
        const uint32_t start = static_cast<uint32_t>(next) * row.block_size;
        const uint32_t end = std::min(row.length, start + row.block_size);
        std::copy(s->image.bytes + start, s->image.bytes + end, block.begin());
        return block;
    }

    // One tick and the acknowledgement of what it sent.
    void Step() {
        SCOPED_TRACE(std::string(row.name) + ", block " + std::to_string(next));
        s->Tick();
        const std::vector<Bytes> sent = s->listener.Take();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes &frame = sent[0];
        ASSERT_EQ(frame.size(), row.block_size + DATA_BLOCK_OVERHEAD);
        const uint32_t crc_span = row.block_size + 4;
        const uint16_t crc = Crc16(frame.data() + 2, crc_span);
        EXPECT_EQ(frame[2 + crc_span], crc & 0xFF);
        EXPECT_EQ(frame[3 + crc_span], crc >> 8);
        EXPECT_EQ(frame.back(), FRAME_TRAILER);
        EXPECT_EQ(BlockNumber(frame), static_cast<uint8_t>(row.first_number + next));
        EXPECT_TRUE(Bytes(frame.begin() + 6, frame.end() - 3) == ExpectedBlock());

        s->Receive(Ack(CMD_DATA_BLOCK));
        ++next;
        EXPECT_EQ(s->listener.Text(), "第" + std::to_string(next) + "块数据发送成功！共" +
                                          std::to_string(row.blocks) + "块");
        const std::vector<Bytes> after_ack = s->listener.Take();
        if (Done()) {
            // The device's CRC of the whole image is checked before it is told to take it.
            ASSERT_EQ(after_ack.size(), 1u);
            EXPECT_EQ(Command(after_ack[0]), CMD_VERIFY);
            s->Receive(MatchingCrcReply(*s));
            EXPECT_EQ(s->listener.Take(), std::vector<Bytes>{ShortFrame(CMD_UPGRADE_VERSION)});
        } else {
            EXPECT_TRUE(after_ack.empty()) << "the next block waits for the tick";
        }
    }
};

TEST(LayoutSideBySide, EachRowSendsItsBlocksBesideAnother) {
    for (size_t i = 0; i < kLayoutCount; ++i) {
        Lane a(kLayouts[i], 1);
        Lane b(kLayouts[(i + 1) % kLayoutCount], 2);
        SCOPED_TRACE(std::string(a.row.name) + " beside " + b.row.name);
        while (!a.Done() || !b.Done()) {
            if (!a.Done())
                a.Step();
            if (!b.Done())
                b.Step();
            if (::testing::Test::HasFatalFailure())
                return;
        }
        for (Lane *lane : {&a, &b}) {
            lane->s->Receive(Ack(CMD_UPGRADE_VERSION));
            ASSERT_EQ(lane->s->listener.outcomes.size(), 1u);
            EXPECT_EQ(lane->s->listener.outcomes[0].outcome, UpgradeOutcome::Upgraded);
            EXPECT_EQ(lane->s->listener.outcomes[0].block_count, lane->row.blocks);
            // Done: no tick sends anything again, however long the device stays quiet.
            lane->s->listener.Take();
            lane->s->Tick(UpgradeSession::BLOCK_TIMEOUT_TICKS *
                          (UpgradeSession::BLOCK_RETRIES + 2));
            EXPECT_TRUE(lane->s->listener.Take().empty());
            EXPECT_FALSE(lane->s->session.TransferBusy());
            EXPECT_FALSE(lane->s->session.RunUnfinished());
        }
    }
}

} // namespace
} // namespace core_test

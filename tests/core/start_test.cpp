// A start begins at block 0 with the block size of that moment, and refuses an image that
// block size cannot carry.
#include "tests/core/session_fixture.h"

#include <gtest/gtest.h>

namespace core_test {
namespace {

TEST(Start, AgainMidTransferSendsBlockZeroAgainOnTheNextTick) {
    auto s = NewSession();
    s->Load(2500, 1024);
    s->session.StartUpgrade();
    s->Tick();
    ASSERT_EQ(BlockNumber(s->listener.Take().at(0)), 0x20);
    s->Receive(Ack(CMD_DATA_BLOCK));
    s->Tick();
    ASSERT_EQ(BlockNumber(s->listener.Take().at(0)), 0x21);

    s->session.StartUpgrade();
    s->Tick();
    const std::vector<Bytes> sent = s->listener.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(BlockNumber(sent[0]), 0x20);
    EXPECT_TRUE(Bytes(sent[0].begin() + 6, sent[0].end() - 3) ==
                Bytes(s->image.bytes, s->image.bytes + 1024));

    s->Receive(Ack(CMD_DATA_BLOCK));
    EXPECT_EQ(s->listener.Text(), "第1块数据发送成功！共3块");
    s->Tick();
    EXPECT_EQ(BlockNumber(s->listener.Take().at(0)), 0x21);
}

// The new run owes nothing to the old one: its block 0 gets every re-send, and when a silent
// device makes it give up, no acknowledgement of the old run is counted in its ending.
TEST(Start, AgainAfterReSendsBeginsWithFreshCounts) {
    auto s = NewSession();
    s->Load(2500, 1024);
    s->session.StartUpgrade();
    s->Tick();
    s->Receive(Ack(CMD_DATA_BLOCK));
    s->Tick(203); // block 1 out and sent again once
    ASSERT_EQ(s->listener.Take().size(), 3u);

    s->session.StartUpgrade();
    std::vector<int> send_ticks;
    for (int tick = 1; tick <= 1300; ++tick) {
        s->Tick();
        for (const Bytes &frame : s->listener.Take()) {
            EXPECT_EQ(BlockNumber(frame), 0x20) << "tick " << tick;
            send_ticks.push_back(tick);
        }
    }
    EXPECT_EQ(send_ticks, (std::vector<int>{1, 202, 403, 604, 805, 1006}));
    ASSERT_EQ(s->listener.outcomes.size(), 1u);
    EXPECT_EQ(s->listener.outcomes[0].outcome, UpgradeOutcome::BlockGivenUp);
    EXPECT_EQ(s->listener.outcomes[0].block_index, 0);
    EXPECT_EQ(s->listener.outcomes[0].blocks_acknowledged, 0);
}

TEST(Start, WithoutAnImageDoesNothingAndShowsNothing) {
    auto s = NewSession();
    s->Load(0, 1024);
    s->session.StartUpgrade();
    EXPECT_FALSE(s->session.TransferBusy());
    s->Tick(UpgradeSession::BLOCK_TIMEOUT_TICKS + 2);
    EXPECT_TRUE(s->listener.Take().empty());
    EXPECT_EQ(s->listener.Text(), "");
    EXPECT_TRUE(s->listener.outcomes.empty());
    EXPECT_FALSE(s->session.TransferBusy());
    EXPECT_FALSE(s->session.RunUnfinished());
}

// The image was accepted under one block size; the start finds another (the model changed and
// a port was opened since the file was chosen).
struct SizeCase {
    const char *name;
    uint32_t length;
    uint16_t block_size_at_start;
    int blocks; // 0: refused
    uint8_t first_number;
};

const SizeCase kSizes[] = {
    {"AcceptedUnder2048TooLongFor1024", 200000, 1024, 0, 0},
    {"Exactly128BlocksOf1024", 131072, 1024, 0, 0},
    {"JustUnder128BlocksOf1024", 131071, 1024, 128, 0x20},
    {"SmallImageNowIn2048ByteBlocks", 5000, 2048, 3, 0x10},
    {"SmallImageNowIn1024ByteBlocks", 5000, 1024, 5, 0x20},
};

class StartBlockSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StartBlockSize, CountsBlocksInTheSizeOfTheMomentOrRefuses) {
    const SizeCase &row = GetParam();
    auto s = NewSession();
    s->Load(row.length, row.block_size_at_start);
    s->session.StartUpgrade();

    if (row.blocks == 0) {
        EXPECT_EQ(s->listener.Text(), "文件长度超出范围！");
        EXPECT_EQ(s->listener.Ticks(), STATUS_KEEP);
        EXPECT_FALSE(s->session.TransferBusy());
        EXPECT_FALSE(s->session.RunUnfinished());
        s->Tick(3);
        EXPECT_TRUE(s->listener.Take().empty());
        return;
    }
    EXPECT_EQ(s->listener.Text(), "") << "an accepted start shows nothing";
    s->Tick();
    const std::vector<Bytes> sent = s->listener.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(BlockNumber(sent[0]), row.first_number);
    EXPECT_EQ(sent[0].size(), row.block_size_at_start + DATA_BLOCK_OVERHEAD);
    s->Receive(Ack(CMD_DATA_BLOCK));
    EXPECT_EQ(s->listener.Text(), "第1块数据发送成功！共" + std::to_string(row.blocks) + "块");
}

INSTANTIATE_TEST_SUITE_P(Sizes, StartBlockSize, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizeCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace core_test

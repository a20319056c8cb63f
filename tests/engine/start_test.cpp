// The start button: it begins at block 0 with the block size of that moment, and refuses an
// image that block size cannot carry.
#include "tests/engine/engine_line.h"

#include "app/window_image.h"

namespace engine_test {
namespace {

// Presses start through the dialog's own WM_COMMAND message, then plays the device by ticking and
// acknowledging. A press only arms block 0: the frame leaves on the next tick, and the status line
// counts blocks once an acknowledgement arrives. Tests that expect no message first put this
// marker text in the status line, so any write by the start shows up.
const char kUntouched[] = "状态未变";

class Start : public EngineLine {
protected:
    void PressStart() { dlg_->SendMessage(WM_COMMAND, IDC_BTN_START, 0); }
};

TEST_F(Start, PressedAgainMidTransferSendsBlockZeroAgainOnTheNextTick) {
    const std::vector<uint8_t> image = PatternImage(2500);
    LoadImage(image, 1024);
    PressStart();
    ASSERT_EQ(TickAndTake().at(0).block_number(), 0x20);
    Acknowledge(ACK_BLOCK);
    ASSERT_EQ(TickAndTake().at(0).block_number(), 0x21);

    // Block 1 is still unanswered here. The restart must drop it: one frame on the next tick,
    // holding the image's first 1024 bytes, not a re-send of block 1.
    PressStart();
    const std::vector<SentFrame> sent = TickAndTake();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].block_number(), 0x20);
    EXPECT_TRUE(sent[0].data() == std::vector<uint8_t>(image.begin(), image.begin() + 1024));

    // Progress counts from the start again: 2500 bytes make 1024 + 1024 + 452, three blocks.
    Acknowledge(ACK_BLOCK);
    EXPECT_EQ(Status(), "第1块数据发送成功！共3块");
    EXPECT_EQ(TickAndTake().at(0).block_number(), 0x21);
}

TEST_F(Start, WithoutAnImageDoesNothingAndShowsNothing) {
    LoadImage({}, 1024);
    dlg_->ShowStatus(kUntouched, STATUS_KEEP);
    PressStart();
    // Runs past a whole block time-out, so a send that was merely delayed would be caught too.
    Tick(CComDlgDlg::BLOCK_TIMEOUT_TICKS + 2);
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(Status(), kUntouched);
    EXPECT_FALSE(dlg_->TransferBusy());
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

// The limit is on length: 131072 bytes (128 * 1024) are refused, one byte less still goes as 128
// blocks, the last one short. 5000 bytes make 3 blocks of 2048 or 5 of 1024, and the first block
// number changes with the size.
const SizeCase kSizes[] = {
    {"AcceptedUnder2048TooLongFor1024", 200000, 1024, 0, 0},
    {"Exactly128BlocksOf1024", 131072, 1024, 0, 0},
    {"JustUnder128BlocksOf1024", 131071, 1024, 128, 0x20},
    {"SmallImageNowIn2048ByteBlocks", 5000, 2048, 3, 0x10},
    {"SmallImageNowIn1024ByteBlocks", 5000, 1024, 5, 0x20},
};

class StartBlockSize : public Start, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(StartBlockSize, CountsBlocksInTheSizeOfTheMomentOrRefuses) {
    const SizeCase &row = GetParam();
    LoadImage(PatternImage(row.length), row.block_size_at_start);
    dlg_->ShowStatus(kUntouched, STATUS_KEEP);
    PressStart();

    // A refusal must leave nothing armed, so the ticks that follow send nothing.
    if (row.blocks == 0) {
        EXPECT_EQ(Status(), "文件长度超出范围！");
        EXPECT_EQ(StatusTicks, STATUS_KEEP);
        EXPECT_FALSE(dlg_->TransferBusy());
        Tick(3);
        EXPECT_TRUE(TakeSent().empty());
        return;
    }
    EXPECT_EQ(Status(), kUntouched);
    const std::vector<SentFrame> sent = TickAndTake();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].block_number(), row.first_number);
    EXPECT_EQ(sent[0].data().size(), row.block_size_at_start);
    Acknowledge(ACK_BLOCK);
    EXPECT_EQ(Status(), "第1块数据发送成功！共" + std::to_string(row.blocks) + "块");
}

INSTANTIATE_TEST_SUITE_P(Sizes, StartBlockSize, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizeCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace engine_test

// How an image is cut into blocks: whole blocks of the block size, numbered so that block
// number x block size = offset + 0x8000, the last one completed with zeros, and the closing
// command right after the last acknowledgement.
#include "tests/engine/engine_line.h"
#include "tests/support/block_layouts.h"

#include "app/window_image.h"
#include "protocol/crc16.h"
#include "protocol/frames.h"

#include <algorithm>
#include <cstdio>

namespace engine_test {
namespace {

using qz_test::kLayouts;
using qz_test::LayoutCase;

class BlockLayout : public EngineLine, public ::testing::WithParamInterface<LayoutCase> {};

std::string AcknowledgedText(int block, int count) {
    char text[128];
    std::snprintf(text, sizeof text, "第%d块数据发送成功！共%d块", block, count);
    return text;
}

// The block as the device must receive it: the image's bytes, zeros beyond its end.
std::vector<uint8_t> ExpectedBlock(const std::vector<uint8_t> &image, size_t index,
                                   size_t block_size) {
    std::vector<uint8_t> block(block_size, 0);
    const size_t start = index * block_size;
    const size_t end = std::min(image.size(), start + block_size);
    std::copy(image.begin() + start, image.begin() + end, block.begin());
    return block;
}

void ExpectWellFormed(const SentFrame &frame, size_t block_size) {
    ASSERT_EQ(frame.bytes.size(), block_size + DATA_BLOCK_OVERHEAD);
    const size_t crc_span = block_size + 4;
    const uint16_t crc = Crc16(frame.bytes.data() + 2, static_cast<uint32_t>(crc_span));
    EXPECT_EQ(frame.bytes[2 + crc_span], crc & 0xFF);
    EXPECT_EQ(frame.bytes[3 + crc_span], crc >> 8);
    EXPECT_EQ(frame.bytes.back(), FRAME_TRAILER);
}

TEST_P(BlockLayout, SendsEveryBlockWholeInOrderThenTheClosingCommand) {
    const LayoutCase &row = GetParam();
    const std::vector<uint8_t> image = PatternImage(row.length);
    LoadImage(image, row.block_size);

    dlg_->SendMessage(WM_COMMAND, IDC_BTN_START, 0);
    EXPECT_TRUE(TakeSent().empty()) << "the start button itself sends nothing";

    for (int index = 0; index < row.blocks; ++index) {
        SCOPED_TRACE("block " + std::to_string(index));
        // Block 0 leaves on the first tick after the start, every other one on the first
        // tick after the previous block's acknowledgement.
        const std::vector<SentFrame> sent = TickAndTake();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(sent[0].is_data_block());
        ExpectWellFormed(sent[0], row.block_size);
        EXPECT_EQ(sent[0].block_number(), row.first_number + index);
        EXPECT_EQ(sent[0].data(), ExpectedBlock(image, index, row.block_size));

        Acknowledge(ACK_BLOCK);
        EXPECT_EQ(Status(), AcknowledgedText(index + 1, row.blocks));
        const std::vector<SentFrame> after_ack = TakeSent();
        if (index + 1 < row.blocks) {
            EXPECT_TRUE(after_ack.empty()) << "the next block waits for the tick";
        } else {
            ASSERT_EQ(after_ack.size(), 1u) << "the closing command follows at once";
            EXPECT_EQ(after_ack[0].bytes, ShortFrame(CMD_UPGRADE_VERSION));
        }
    }

    // Done: no tick sends anything again, however long the device stays quiet.
    Tick(CComDlgDlg::BLOCK_TIMEOUT_TICKS * (CComDlgDlg::BLOCK_RETRIES + 2));
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_FALSE(dlg_->TransferBusy());
}

INSTANTIATE_TEST_SUITE_P(Images, BlockLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace engine_test

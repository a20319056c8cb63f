#include "app/window_image.h"
#include "protocol/frames.h"
#include "tests/protocol/bytes.h"
#include "tests/support/window_on_pty.h"

#include <cstring>

namespace protocol_test {
namespace {

// The tests here set the image length; the next one starts with none.
class WindowSends : public qz_test::WindowOnOpenPort {
protected:
    void TearDown() override {
        WindowOnOpenPort::TearDown();
        WindowImage.length = 0;
    }
};

// Each button writes its frame, byte for byte, in one piece, and says nothing.
TEST_F(WindowSends, EachButtonWritesItsFrame) {
    const struct {
        const char *name;
        int button;
        uint32_t image_length;
        const char *bytes;
    } cases[] = {
        {"读版本号", IDC_BTN_READ_VERSION, 0, "A5 5A 06 00 90 85 FD AA"},
        {"升级版本号", IDC_BTN_UPGRADE_VERSION, 0, "A5 5A 06 00 92 C7 DD AA"},
        {"运行", IDC_BTN_RUN, 0, "A5 5A 06 00 AA 9C 6A AA"},
        {"保存参数", IDC_BTN_SAVE_PARAMS, 0, "A5 5A 04 86 8A AA"},
        {"校验 with an image of 0x12345 bytes", IDC_BTN_VERIFY, 0x12345,
         "A5 5A 0A 00 02 45 23 01 00 7D 78 AA"},
        {"校验 with no image", IDC_BTN_VERIFY, 0, "A5 5A 0A 00 02 00 00 00 00 03 46 AA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WindowImage.length = c.image_length;
        window_->ShowStatus("before", 0);
        window_->SendMessage(WM_COMMAND, static_cast<WPARAM>(c.button), 0);
        EXPECT_EQ(ToHex(TakeSent()), c.bytes);
        EXPECT_EQ(Status(), "before");
    }
}

TEST_F(WindowSends, DataBlocks) {
    static uint8_t zeros[2048];
    static uint8_t pattern[2048];
    for (size_t i = 0; i < sizeof pattern; ++i)
        pattern[i] = static_cast<uint8_t>(i ^ (i >> 3));

    window_->m_Port.Session().SendDataBlock(CMD_DATA_BLOCK, 0x20, zeros, 1024);
    const Bytes first = TakeSent();
    ASSERT_EQ(first.size(), 1033u);
    EXPECT_EQ(ToHex(first.data(), 6), "A5 5A 07 04 01 20");
    EXPECT_EQ(Bytes(first.begin() + 6, first.end() - 3), Bytes(1024, 0));
    EXPECT_EQ(ToHex(first.data() + 1030, 3), "37 85 AA");

    window_->m_Port.Session().SendDataBlock(CMD_DATA_BLOCK, 0x11, pattern, 2048);
    const Bytes second = TakeSent();
    ASSERT_EQ(second.size(), 2057u);
    EXPECT_EQ(ToHex(second.data(), 6), "A5 5A 07 08 01 11");
    EXPECT_EQ(std::memcmp(second.data() + 6, pattern, 2048), 0);
    EXPECT_EQ(second.back(), 0xAA);
}

// A block too large for the transmit buffer would be written past its end: nothing is sent,
// and the buffer's neighbours are untouched (the address sanitizer build would see them).
TEST_F(WindowSends, ABlockTooLargeForTheTransmitBufferSendsNothing) {
    static uint8_t data[4096];
    window_->m_Port.Session().SendDataBlock(CMD_DATA_BLOCK, 0x20, data, MAX_BLOCK_DATA_SIZE + 1);
    window_->m_Port.Session().SendDataBlock(CMD_DATA_BLOCK, 0x20, data, sizeof data);
    EXPECT_TRUE(TakeSent().empty());
    window_->m_Port.Session().SendDataBlock(CMD_DATA_BLOCK, 0x20, data, MAX_BLOCK_DATA_SIZE);
    EXPECT_EQ(TakeSent().size(), TX_BUFFER_SIZE);
}

// With the port closed a button builds its frame and sends nothing; the first bytes the line
// sees once the port is open again are the window's own marker.
TEST_F(WindowSends, WithThePortClosedNothingIsSentOrShown) {
    ClosePort();
    window_->ShowStatus("before", 0);
    for (int button : {IDC_BTN_READ_VERSION, IDC_BTN_VERIFY, IDC_BTN_RUN, IDC_BTN_SAVE_PARAMS,
                       IDC_BTN_UPGRADE_VERSION})
        window_->SendMessage(WM_COMMAND, static_cast<WPARAM>(button), 0);
    OpenPort();
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(Status(), "before");
}

} // namespace
} // namespace protocol_test

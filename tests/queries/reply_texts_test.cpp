#include "protocol/frames.h"
#include "protocol/rx_parser.h"
#include "tests/protocol/window_line.h"

#include <clocale>
#include <cstdio>

namespace protocol_test {
namespace {

using ReplyTexts = WindowLine;

Bytes Reply(uint8_t type, Bytes payload) {
    Bytes frame(MAX_SUM_FRAME_SIZE);
    frame.resize(BuildSumFrame(frame.data(), frame.size(), type, payload.data(), payload.size()));
    return frame;
}

TEST_F(ReplyTexts, ModelAndVersion) {
    const struct {
        uint8_t model;
        uint8_t version;
        const char *status;
    } cases[] = {
        {40, 105, "QZ-Kite,Version Number:1.05"},
        {0, 105, "读取设备信息失败"},
        {0, 0, "读取设备信息失败"},
        {1, 100, "QZ-Unknow,Version Number:1.00"},
        {52, 100, "QZ-Unknow,Version Number:1.00"},
        {255, 100, "QZ-Unknow,Version Number:1.00"},
        {2, 100, "QZ-Bridge,Version Number:1.00"},
        {30, 100, "QZ-Wren,Version Number:1.00"},
        {31, 100, "QZ-Robin,Version Number:1.00"},
        {41, 100, "QZ-Heron,Version Number:1.00"},
        {42, 100, "QZ-Otter2,Version Number:1.00"},
        {43, 100, "QZ-Finch,Version Number:1.00"},
        {49, 100, "QZ-Ibis,Version Number:1.00"},
        {51, 100, "QZ-Otter,Version Number:1.00"},
        {40, 7, "QZ-Kite,Version Number:0.07"},
        {40, 255, "QZ-Kite,Version Number:2.55"},
        {40, 0, "QZ-Kite,Version Number:0.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model) + ", version " + std::to_string(c.version));
        dlg_->ShowStatus("before", 30);
        Deliver(Reply(RPL_VERSION, {c.model, c.version}));
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(StatusTicks, STATUS_KEEP);
    }
    EXPECT_TRUE(TakeSent().empty()) << "a version reply is answered by nothing";
}

// Every version byte reads as "%.2f" of hundredths would print it with a decimal point,
// whatever locale the user runs the tool in.
TEST_F(ReplyTexts, EveryVersionByteReadsInHundredths) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    for (int version = 0; version < 256; ++version) {
        SCOPED_TRACE(version);
        std::setlocale(LC_NUMERIC, "C");
        char expected[64];
        std::snprintf(expected, sizeof expected, "QZ-Kite,Version Number:%.2f", version * 0.01);
        // A locale with a decimal comma, where the machine has one; elsewhere the user's.
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        uint8_t *reply = dlg_->m_Port.Session().parser.buffer;
        reply[RX_POS_TYPE] = RPL_VERSION;
        reply[RX_POS_PAYLOAD] = 40;
        reply[RX_POS_PAYLOAD + 1] = static_cast<uint8_t>(version);
        dlg_->DispatchReply();
        EXPECT_EQ(Status(), expected);
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(ReplyTexts, VerifyResult) {
    const struct {
        const char *name;
        uint16_t source;
        uint16_t device;
        const char *status;
    } cases[] = {
        {"equal, small", 0x1f, 0x1f, "源文件CRC16：0x1f，目标文件CRC16：0x1f，校验正确"},
        {"equal, no image", 0xFFFF, 0xFFFF, "源文件CRC16：0xffff，目标文件CRC16：0xffff，校验正确"},
        {"different", 0xABCD, 0x0001, "源文件CRC16：0xabcd，目标文件CRC16：0x1，校验错误"},
        {"different, zero", 0x0000, 0x1000, "源文件CRC16：0x0，目标文件CRC16：0x1000，校验错误"},
        {"high and low bytes not swapped", 0x3412, 0x1234,
         "源文件CRC16：0x3412，目标文件CRC16：0x1234，校验错误"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dlg_->m_wSourceCrc = c.source;
        dlg_->ShowStatus("before", 30);
        Deliver(Reply(RPL_VERIFY, {uint8_t(c.device & 0xFF), uint8_t(c.device >> 8)}));
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(StatusTicks, STATUS_KEEP);
    }
}

TEST_F(ReplyTexts, ConnectAnswersFirstThenShowsForThirtyTicks) {
    Deliver(Reply(RPL_CONNECT, {}));
    EXPECT_EQ(ToHex(TakeSent()), "A5 5A 06 00 DD EC 64 AA");
    EXPECT_EQ(Status(), "连接成功！");
    EXPECT_EQ(StatusTicks, 30);
}

TEST_F(ReplyTexts, ReadVersionButtonWithNoPortOpenSendsAndShowsNothing) {
    ClosePort();
    dlg_->ShowStatus("before", 0);
    dlg_->SendMessage(WM_COMMAND, IDC_BTN_READ_VERSION, 0);
    OpenPort();
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(Status(), "before");
}

} // namespace
} // namespace protocol_test

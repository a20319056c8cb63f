// The window's "open fail" box for a rate the line cannot make, on the machine's first UART:
// the reason names the rate, the port stays closed, and a rate the UART makes still opens.
#include "serial/port_control.h"
#include "tests/loading/image_files.h"
#include "tests/support/window_on_pty.h"
#include "tests/serial/first_uart.h"

namespace {

constexpr int kUartCom = 12;

class UnmadeRate : public qz_test::WindowOnPty<> {
protected:
    void SetUp() override {
        const std::string unusable = qz_test::FirstUartCannotRefuse();
        if (!unusable.empty())
            GTEST_SKIP() << unusable;
        WindowOnPty::SetUp();
        ASSERT_TRUE(ports_.link(kUartCom, qz_test::kFirstUart));
        OpenWindow();
    }

    qz_test::FirstUartTurn turn_;
};

TEST_F(UnmadeRate, OpenFailNamesTheRateAndAStandardRateStillOpens) {
    const struct {
        const char *typed;
        const char *box_text;
    } cases[] = {
        {"921600",
         "open fail\r\n波特率 921600 无法设置：该串口不支持这个速率，请选择较低的波特率。"},
        {"250000",
         "open fail\r\n波特率 250000 无法设置：该串口不支持这个速率，请选择较低的波特率。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        ports_.message_boxes.clear();
        TypeInto(IDC_COMBO_BAUD, c.typed);

        Click(IDOK);

        ASSERT_EQ(ports_.message_boxes.size(), 1u);
        EXPECT_EQ(ports_.message_boxes[0].text, c.box_text);
        EXPECT_EQ(ports_.message_boxes[0].caption, "COM12\r\n");
        EXPECT_FALSE(PortOpen);
        EXPECT_EQ(TextOf(IDOK), "打开串口");
        EXPECT_TRUE(window().m_cbBaud.IsWindowEnabled());
    }

    ports_.message_boxes.clear();
    ASSERT_EQ(window().m_cbBaud.SetCurSel(0), 0); // 115200
    Click(IDOK);
    EXPECT_TRUE(ports_.message_boxes.empty());
    EXPECT_TRUE(PortOpen) << "the UART opens at a rate it makes";
    EXPECT_EQ(TextOf(IDOK), "关闭串口");
}

} // namespace

// The real main window with its port open on a pseudo-terminal, driven one transfer tick at a
// time. The window's own timers are stopped, so nothing moves unless the test says so: a tick
// is a call of OnTransferTick, and a device reply is written into the line and handled
// through the port's receive thread and the window's WM_PORT_DATA handler.
#pragma once

#include "app/ComDlgDlg.h"
#include "tests/support/port_dir.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine_test {

// One frame the tool wrote to the line.
struct SentFrame {
    std::vector<uint8_t> bytes;

    uint8_t command() const { return bytes.size() > 4 ? bytes[4] : 0; }
    bool is_data_block() const;
    uint8_t block_number() const { return bytes.size() > 5 ? bytes[5] : 0; }
    // The block's data bytes of a CMD_DATA_BLOCK frame.
    std::vector<uint8_t> data() const;
};

// The acknowledged-command codes of RPL_BLOCK_ACK.
constexpr uint8_t ACK_BLOCK = 0x01;
constexpr uint8_t ACK_UPGRADE_VERSION = 0x92;

class EngineLine : public ::testing::Test {
protected:
    static constexpr int kCom = 7;

    void SetUp() override;
    void TearDown() override;

    // Puts an image straight into the program-wide buffer, as a file choice would leave it:
    // the bytes, zeros behind them, the length and the block size.
    static void LoadImage(const std::vector<uint8_t> &bytes, uint16_t block_size);
    // A recognisable image: no byte is 0, so the zero fill behind it stands out.
    static std::vector<uint8_t> PatternImage(size_t length);

    void Tick(int count = 1);
    // What the tool has written to the line since the last call, as frames. The window sends
    // a frame of its own behind them and everything up to it is collected, so nothing still
    // on its way can be missed and no waiting on the clock is needed.
    std::vector<SentFrame> TakeSent();
    // Ticks once and returns what that tick sent.
    std::vector<SentFrame> TickAndTake() {
        Tick();
        return TakeSent();
    }
    // The device replies: the frame goes into the line and this returns once the window has
    // read and handled it.
    void Receive(const std::vector<uint8_t> &reply);
    // RPL_BLOCK_ACK acknowledging the command with that code.
    void Acknowledge(uint8_t code);
    std::string Status();

    qz_test::PortDir ports_;
    qz_test::PtyPair line_;
    int slave_probe_ = -1; // our own view of the port's receive queue
    std::unique_ptr<CComDlgDlg> dlg_;
};

// The bytes of the short command frame with that code.
std::vector<uint8_t> ShortFrame(uint8_t command);

} // namespace engine_test

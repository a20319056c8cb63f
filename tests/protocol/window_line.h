// The real main window with its port open on a pseudo-terminal: the test plays the device on
// the master side. The window's timers are stopped, so nothing is sent or cleared unless the
// test says so; received bytes reach the window through the port's receive thread and its
// WM_PORT_DATA handler, exactly as in the tool.
#pragma once

#include "app/ComDlgDlg.h"
#include "tests/protocol/bytes.h"
#include "tests/support/port_dir.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace protocol_test {

class WindowLine : public ::testing::Test {
protected:
    static constexpr int kCom = 9;

    void SetUp() override;
    void TearDown() override;

    // Opens the window's port on COM9 the way the open button does, without the button.
    void OpenPort();
    void ClosePort();

    // Everything the window has written to the line since the last call. The window writes a
    // marker frame of its own behind it and everything up to that is taken, so nothing on its
    // way is missed and nothing waits on the clock. The port must be open.
    Bytes TakeSent();
    // Writes the bytes as the device and returns once the window has read them, in one
    // WM_PORT_DATA (at most 255 bytes; a longer chunk takes several).
    void Deliver(const Bytes &bytes);
    // Delivers the bytes in pieces, each read by the window before the next is written.
    void DeliverInPieces(const Bytes &bytes, const std::vector<size_t> &cuts);

    std::string Status() const;
    void ClearStatus() { dlg_->ShowStatus("", 0); }
    // Pumps the window's messages until the condition holds or a generous limit passes.
    bool PumpUntil(const std::function<bool()> &condition);

    qz_test::PortDir ports_;
    qz_test::PtyPair line_;
    int probe_ = -1; // our own view of the port's receive queue
    std::unique_ptr<CComDlgDlg> dlg_;
};

// The bytes of the short command frame with that code.
Bytes ShortFrame(uint8_t command);

} // namespace protocol_test

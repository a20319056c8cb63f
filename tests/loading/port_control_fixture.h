// The real window with its ports on pseudo-terminals, for the tests of port discovery and
// button 1: whether the tool holds a port, the line it set up, and the window's two states.
#pragma once

#include "tests/support/pty_line.h"
#include "tests/support/window_on_pty.h"

#include <string>

namespace loading_test {

// An open of the device that takes the same exclusive lock as the tool, as another copy of
// the tool or any careful serial program does.
class OtherProgram {
public:
    explicit OtherProgram(const std::string &path);
    ~OtherProgram();
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;
    bool TakeLock();

private:
    int fd_;
};

class PortControl : public qz_test::WindowOnPty<> {
protected:
    // Whether the tool holds COMn open: its lock keeps any other holder out.
    bool Held(int port);
    qz_test::LineSettings Line(int port);

    // Closed: "打开串口" and the three lists enabled. Open: "关闭串口" and the lists disabled.
    void ExpectClosed();
    void ExpectOpen();
    void CloseIfOpen();
    void ExpectOneBox(const std::string &text, const std::string &caption);
};

} // namespace loading_test

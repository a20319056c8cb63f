/*
 * Checks a port from outside the window: a second open of the pseudo-terminal's slave device tries
 * the exclusive lock, and a refusal is read as the port being held, while the line settings are
 * read through the master end. The expectations compare the global PortOpen with the button's text
 * and the three lists, so those must change together.
 */
#include "tests/loading/port_control_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace loading_test {

OtherProgram::OtherProgram(const std::string &path)
    : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}

OtherProgram::~OtherProgram() {
    if (fd_ >= 0)
        close(fd_);
}

bool OtherProgram::TakeLock() {
    // A flock belongs to one open of the file, so this one competes with the window's even inside
    // the same process.
    return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

bool PortControl::Held(int port) {
    OtherProgram probe(ptys_.at(port)->slave_path());
    // The probe's own lock ends with its descriptor on return.
    return !probe.TakeLock();
}

qz_test::LineSettings PortControl::Line(int port) {
    return qz_test::ReadLineSettings(ptys_.at(port)->master());
}

void PortControl::ExpectClosed() {
    EXPECT_FALSE(PortOpen);
    EXPECT_EQ(TextOf(IDOK), "打开串口");
    EXPECT_TRUE(window().m_cbModel.IsWindowEnabled());
    EXPECT_TRUE(window().m_cbPort.IsWindowEnabled());
    EXPECT_TRUE(window().m_cbBaud.IsWindowEnabled());
}

void PortControl::ExpectOpen() {
    EXPECT_TRUE(PortOpen);
    EXPECT_EQ(TextOf(IDOK), "关闭串口");
    EXPECT_FALSE(window().m_cbModel.IsWindowEnabled());
    EXPECT_FALSE(window().m_cbPort.IsWindowEnabled());
    EXPECT_FALSE(window().m_cbBaud.IsWindowEnabled());
}

void PortControl::CloseIfOpen() {
    if (PortOpen)
        Click(IDOK);
    ASSERT_FALSE(PortOpen);
}

void PortControl::ExpectOneBox(const std::string &text, const std::string &caption) {
    ASSERT_EQ(ports_.message_boxes.size(), 1u);
    EXPECT_EQ(ports_.message_boxes[0].text, text);
    EXPECT_EQ(ports_.message_boxes[0].caption, caption);
}

} // namespace loading_test

// The shared fixtures that every serial-line test stands on.
#include "tests/support/port_dir.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <unistd.h>

namespace fs = std::filesystem;
using qz_test::PortDir;
using qz_test::PtyPair;

// Sends bytes that a terminal in its usual line mode would alter: input processing can turn CR
// into LF or take 0x03 as an interrupt, and output processing can turn LF into CR LF.
TEST(PtyPairTest, BytesPassUnchangedBothWays) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    int port = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(port, 0);

    // CR, LF and control characters must not be translated or echoed.
    const std::string device_says = std::string("\r\n\x03\x00\xff", 5) + "abc";
    ASSERT_TRUE(pty.write(device_says));
    std::string got;
    pollfd readable{port, POLLIN, 0};
    // The bytes may arrive in pieces, so reading goes on until all 8 (5 + 3) are in or 5 seconds
    // pass without any.
    while (got.size() < device_says.size() && poll(&readable, 1, 5000) == 1) {
        char buf[64];
        const ssize_t n = read(port, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, device_says);

    const std::string tool_says("\n\r\x11\x13z", 5);
    ASSERT_EQ(write(port, tool_says.data(), tool_says.size()), 5);
    EXPECT_EQ(pty.read(tool_says.size()), tool_says);
    // The read above takes at most 5 bytes, so anything extra on the line is still there to be
    // found.
    EXPECT_EQ(pty.read_available(), "") << "nothing was echoed back";
    close(port);
}

TEST(PtyPairTest, ReadGivesUpAtItsLimit) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_EQ(pty.read(1, std::chrono::milliseconds(50)), "");
}

TEST(PortDirTest, PointsXdgConfigHomeAtAFreshFolderAndRestoresIt) {
    // A known earlier value lets the end of the test tell restoring from merely unsetting.
    setenv("XDG_CONFIG_HOME", "/nonexistent/before", 1);
    // Outlives the inner block, so the path can still be checked after the destructor has run.
    std::string home;
    {
        PortDir dir;
        ASSERT_TRUE(dir.ok());
        home = dir.config_home();
        EXPECT_STREQ(std::getenv("XDG_CONFIG_HOME"), home.c_str());
        EXPECT_TRUE(fs::is_directory(dir.ports()));
        EXPECT_EQ(dir.ports(), home + "/qz-firmware-upgrade/ports");

        ASSERT_TRUE(dir.link(7, "/dev/null"));
        ASSERT_TRUE(dir.link(7, "/dev/zero")) << "a second link replaces the first";
        EXPECT_EQ(fs::read_symlink(dir.ports() + "/com7"), "/dev/zero");
        EXPECT_TRUE(dir.unlink(7));
        EXPECT_FALSE(dir.unlink(7));
    }
    EXPECT_STREQ(std::getenv("XDG_CONFIG_HOME"), "/nonexistent/before");
    EXPECT_FALSE(fs::exists(home));
    unsetenv("XDG_CONFIG_HOME");
}

// Port discovery over the port directory's links to pseudo-terminals.
#include "serial/port_control.h"
#include "serial/serial_com.h"
#include "tests/serial/serial_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace qz_test;

TEST(ProbePorts, FindsThePortsThatOpenAndOnlyThose) {
    PortDir dir;
    ASSERT_TRUE(dir.ok());
    // Three separate terminals, so that the hold on COM20 cannot affect the two ports expected to
    // be free.
    PtyPair free3, free12, held;
    ASSERT_TRUE(free3.ok() && free12.ok() && held.ok());
    ASSERT_TRUE(dir.link(3, free3.slave_path()));
    ASSERT_TRUE(dir.link(12, free12.slave_path()));
    ASSERT_TRUE(dir.link(5, dir.ports() + "/unplugged"));
    ASSERT_TRUE(dir.link(20, held.slave_path()));
    ASSERT_TRUE(dir.link(256, free3.slave_path() + "-nothing"));

    _thread_com holder; // another program's hold on COM20
    holder.port = 20;
    holder.dcb.BaudRate = 9600;
    holder.dcb.ByteSize = 8;
    ASSERT_TRUE(holder.open());

    uint8_t presence[PROBE_PORT_COUNT];
    // Fills the array with a value that is neither 0 nor 1, so an entry ProbePorts skips stays
    // 0xAA and fails the check on every entry.
    std::memset(presence, 0xAA, sizeof presence);
    const int found = ProbePorts(presence);

    struct Row {
        int port;
        uint8_t expected;
    };
    // COM n is at index n - 1, so COM256 reads presence[255]. COM20 exists but is held, and counts
    // as absent because probing has to open a port to find it.
    const Row rows[] = {{3, 1}, {12, 1}, {5, 0}, {20, 0}, {256, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE("COM" + std::to_string(row.port));
        EXPECT_EQ(presence[row.port - 1], row.expected);
    }
    int listed = 0;
    for (uint8_t entry : presence) {
        EXPECT_LE(entry, 1) << "every entry is written";
        listed += entry;
    }
    // The return value must equal the number of entries set to 1, whichever ports those are.
    EXPECT_EQ(found, listed);

    _thread_com after; // probing let go of what it opened
    after.port = 3;
    after.dcb.BaudRate = 9600;
    after.dcb.ByteSize = 8;
    EXPECT_TRUE(after.open()) << GetLastError();
}

TEST(ProbePorts, LeavesTheLineSettingsOfWhatItProbesAlone) {
    LinkedPty link(3);
    ASSERT_TRUE(link.ok());
    // This descriptor stays open across the probe, so the terminal keeps its settings and both
    // readings come from the same open.
    const int fd = open(link.pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(fd, &before), 0);
    // 1200 baud with two stop bits is an unusual setting, so a probe that configured the port
    // would show.
    cfsetspeed(&before, B1200);
    before.c_cflag |= CSTOPB;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &before), 0);
    // Reads the settings back because the driver may adjust what it was given; the comparison must
    // start from what it really holds.
    ASSERT_EQ(tcgetattr(fd, &before), 0);

    uint8_t presence[PROBE_PORT_COUNT] = {};
    ProbePorts(presence);
    // Shows that the port was really opened; without that, unchanged settings would prove nothing.
    EXPECT_EQ(presence[2], 1);

    termios after{};
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    close(fd);
}

// Port discovery over the port directory's links: which COM numbers lead to a serial device
// now, found without opening any of them.
#include "serial/port_control.h"
#include "serial/serial_com.h"
#include "tests/serial/serial_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/inotify.h>
#include <unistd.h>

using namespace qz_test;

namespace {

bool Listed(const std::vector<int> &ports, int com) {
    return std::find(ports.begin(), ports.end(), com) != ports.end();
}

// Counts the opens of a device node while it lives: whatever opened it, for whatever reason.
class OpenWatch {
public:
    explicit OpenWatch(const std::string &path)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(fd_ >= 0 ? inotify_add_watch(fd_, path.c_str(), IN_OPEN) : -1) {}
    ~OpenWatch() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return watch_ >= 0; }
    int Opens() {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0)
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                opens_ += (event->mask & IN_OPEN) ? 1 : 0;
                at += sizeof(inotify_event) + event->len;
            }
        return opens_;
    }

private:
    int fd_;
    int watch_;
    int opens_ = 0;
};

TEST(ListPorts, ListsTheNumbersThatLeadToASerialDeviceAndOnlyThose) {
    PortDir dir;
    ASSERT_TRUE(dir.ok());
    PtyPair free3, free12, held;
    ASSERT_TRUE(free3.ok() && free12.ok() && held.ok());
    const std::string plain_file = dir.config_home() + "/not-a-port";
    std::ofstream(plain_file) << "x";
    ASSERT_TRUE(dir.link(3, free3.slave_path()));
    ASSERT_TRUE(dir.link(12, free12.slave_path()));
    ASSERT_TRUE(dir.link(5, dir.ports() + "/unplugged"));
    ASSERT_TRUE(dir.link(20, held.slave_path()));
    ASSERT_TRUE(dir.link(30, plain_file));
    ASSERT_TRUE(dir.link(31, dir.config_home()));
    ASSERT_TRUE(dir.link(MAX_PORT_NUMBER, free12.slave_path()));

    _thread_com holder; // another program's hold on COM20
    holder.port = 20;
    holder.dcb.BaudRate = 9600;
    holder.dcb.ByteSize = 8;
    ASSERT_TRUE(holder.open());

    const std::vector<int> ports = ListPorts();

    struct Row {
        int port;
        bool listed;
    };
    const Row rows[] = {
        {3, true},  {12, true},  {MAX_PORT_NUMBER, true},
        {20, true}, // in use: there all the same, and opening it says by whom
        {5, false}, // the link's device is unplugged
        {30, false}, {31, false}, // a plain file and a folder are no serial devices
    };
    for (const Row &row : rows)
        EXPECT_EQ(Listed(ports, row.port), row.listed) << "COM" << row.port;
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
    EXPECT_EQ(std::adjacent_find(ports.begin(), ports.end()), ports.end()) << "listed twice";
}

TEST(ListPorts, OpensNothing) {
    LinkedPty link(3);
    ASSERT_TRUE(link.ok());
    OpenWatch watch(link.pty.slave_path());
    ASSERT_TRUE(watch.ok());
    HANDLE probe = OpenCom(link.name()); // the watch sees an open when there is one
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    CloseHandle(probe);
    ASSERT_TRUE(PollUntil([&] { return watch.Opens() == 1; }));

    EXPECT_TRUE(Listed(ListPorts(), 3));
    EXPECT_EQ(watch.Opens(), 1) << "listing opened the port";
}

TEST(ListPorts, FollowsDevicesThatComeAndGo) {
    PortDir dir;
    ASSERT_TRUE(dir.ok());
    auto pty = std::make_unique<PtyPair>();
    ASSERT_TRUE(dir.link(8, pty->slave_path()));
    EXPECT_TRUE(Listed(ListPorts(), 8));

    pty.reset(); // the device goes: its node goes with it, the link stays
    EXPECT_FALSE(Listed(ListPorts(), 8));

    pty = std::make_unique<PtyPair>();
    ASSERT_TRUE(dir.link(8, pty->slave_path()));
    EXPECT_TRUE(Listed(ListPorts(), 8));
}

} // namespace

// Which device a COM name leads to: the port directory's links first, then the numbering
// of the machine's serial devices.
#include "tests/serial/serial_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace qz_test;

TEST(ComNames, NameFormsThatReachALinkedPort) {
    struct Row {
        const char *name;
        bool opens;
    };
    const Row rows[] = {
        {"COM7", true},        {"\\\\.\\COM7", true}, {"com7", true},   {"\\\\.\\com7", true},
        {"COM07", false},      {"COM7 ", false},      {"COM7:", false}, {"XCOM7", false},
        {"COM", false},        {"COM-7", false},      {"LPT7", false},  {"\\\\.\\", false},
        {"/dev/ttyS0", false}, {"", false},
    };
    LinkedPty link(7);
    ASSERT_TRUE(link.ok());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        HANDLE h = OpenCom(row.name);
        if (row.opens) {
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
            // The handle must be closed before the next accepted form is tried: a port that is
            // still open keeps out a second opener, and the row would fail for the wrong reason.
            EXPECT_TRUE(CloseHandle(h));
        } else {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        }
    }
}

TEST(ComNames, UnknownNumberIsFileNotFound) {
    PortDir dir;
    ASSERT_TRUE(dir.ok());
    // Far beyond the serial devices any machine numbers by the rule.
    EXPECT_EQ(win32_linux::ComDevicePath(99999), "");
    EXPECT_EQ(OpenCom("\\\\.\\COM99999"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(ComNames, RuleNumbersTheFamiliesInOrderUpToTheFirstGap) {
    PortDir scratch; // only for a fresh folder to stand in for /dev
    ASSERT_TRUE(scratch.ok());
    const std::string dev = scratch.config_home() + "/dev";
    fs::create_directory(dev);
    // Plain files do as nodes, because the test asks for paths and opens none of them. The missing
    // ttyS2 is the gap under test: ttyS3 gets no number, and COM3 goes on to ttyUSB0.
    for (const char *node : {"ttyS0", "ttyS1", "ttyS3", "ttyUSB0", "ttyACM0", "ttyACM1"})
        std::ofstream(dev + "/" + node).put('x');

    struct Row {
        int port;
        const char *node; // "" = no device
    };
    const Row rows[] = {{1, "ttyS0"},   {2, "ttyS1"}, {3, "ttyUSB0"}, {4, "ttyACM0"},
                        {5, "ttyACM1"}, {6, ""},      {0, ""},        {-1, ""}};
    for (const Row &row : rows) {
        SCOPED_TRACE("COM" + std::to_string(row.port));
        const std::string expected = *row.node ? dev + "/" + row.node : "";
        EXPECT_EQ(win32_linux::ComDevicePathByRule(dev, row.port), expected);
    }
}

TEST(ComNames, ALinkClaimsItsNumberAheadOfTheRule) {
    PortDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string claim = dir.ports() + "/com1";
    ASSERT_TRUE(dir.link(1, "/dev/null"));
    // The answer is the link's own path, not the /dev/null it points to.
    EXPECT_EQ(win32_linux::ComDevicePath(1), claim);

    // Unplugged: the number stays claimed instead of falling back to another device.
    ASSERT_TRUE(dir.link(1, dir.ports() + "/gone"));
    // A link whose target is gone still gives its path here. The absence shows up when the port is
    // opened, as file not found.
    EXPECT_EQ(win32_linux::ComDevicePath(1), claim);
    EXPECT_EQ(OpenCom("COM1"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(dir.unlink(1));
    // Comparing with the rule on the real /dev keeps the test independent of the machine: with no
    // serial device there, both sides are empty.
    EXPECT_EQ(win32_linux::ComDevicePath(1), win32_linux::ComDevicePathByRule("/dev", 1));
}

TEST(ComNames, PortDirectoryFollowsXdgConfigHomeThenHome) {
    struct Row {
        const char *xdg; // null = unset
        const char *home;
        const char *expected;
    };
    // An empty or relative XDG_CONFIG_HOME counts as unset and HOME decides. When HOME is empty as
    // well, there is no port directory and the result is an empty string.
    const Row rows[] = {
        {"/cfg", "/home/u", "/cfg/qz-firmware-upgrade/ports"},
        {nullptr, "/home/u", "/home/u/.config/qz-firmware-upgrade/ports"},
        {"", "/home/u", "/home/u/.config/qz-firmware-upgrade/ports"},
        {"relative/cfg", "/home/u", "/home/u/.config/qz-firmware-upgrade/ports"},
        {nullptr, "", ""},
    };
    PortDir keep; // restores XDG_CONFIG_HOME afterwards
    // Copied into a string at once, since the setenv calls below may invalidate the pointer that
    // getenv returned.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string("XDG_CONFIG_HOME=") + (row.xdg ? row.xdg : "(unset)"));
        if (row.xdg)
            setenv("XDG_CONFIG_HOME", row.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", row.home, 1);
        EXPECT_EQ(win32_linux::PortDirectory(), row.expected);
    }
    setenv("HOME", home.c_str(), 1);
}

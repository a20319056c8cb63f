// A reply hit on the line where its length byte stands promises up to 254 bytes that never
// come. Counted as that frame's, the device's next replies would be swallowed one after
// another, long enough for the tool to give up on a block, and across closing and opening
// the port too. A frame whose bytes stop coming is dropped once the line has been quiet for
// a while; a reply merely written in two pieces a moment apart still counts.
#include "tests/support/port_dir.h"
#include "tests/support/pty_pair.h"

#include "protocol/rx_parser.h"
#include "serial/port_control.h"
#include "tools/demo/window_driver.h"

#include <gtest/gtest.h>

namespace reliability_test {
namespace {

using namespace std::chrono_literals;

constexpr int kCom = 45;
const char kConnected[] = "连接成功！";
const std::string kConnectReply("\xA5\x5A\x04\xDD\xE1\xAA", 6);
const std::string kConnectAnswer("\xA5\x5A\x06\x00\xDD\xEC\x64\xAA", 8);

struct BrokenFrameCase {
    const char *name;
    std::string first; // what the device sends first
    std::chrono::milliseconds pause;
    bool reopen_port;   // button 1 twice during the pause
    std::string second; // then this
};

const BrokenFrameCase kCases[] = {
    {"LengthByteHitThenQuiet", std::string("\xA5\x5A\xF5\x02", 4), 1000ms, false, kConnectReply},
    {"LengthByteHitThenPortReopened", std::string("\xA5\x5A\xF5\x02", 4), 1000ms, true,
     kConnectReply},
    {"ReplyInTwoPiecesAMomentApart", kConnectReply.substr(0, 3), 200ms, false,
     kConnectReply.substr(3)},
};

class BrokenFrame : public ::testing::TestWithParam<BrokenFrameCase> {};

TEST_P(BrokenFrame, NextReplyIsHeard) {
    const BrokenFrameCase &c = GetParam();
    qz_test::PortDir ports;
    qz_test::PtyPair line;
    ASSERT_TRUE(ports.ok() && line.ok());
    ASSERT_TRUE(ports.link(kCom, line.slave_path()));
    qz_demo::WindowDriver driver;
    ASSERT_TRUE(driver.Create());
    ASSERT_TRUE(driver.SelectPort(kCom));
    ASSERT_TRUE(driver.OpenPort());

    ASSERT_TRUE(line.write(c.first));
    driver.RunFor(c.pause);
    if (c.reopen_port) {
        driver.Click(IDOK);
        ASSERT_FALSE(PortOpen);
        ASSERT_TRUE(driver.OpenPort());
    }
    line.read_available();
    ASSERT_TRUE(line.write(c.second));

    EXPECT_TRUE(driver.WaitForStatus(kConnected, 5s)) << "status: " << driver.Status();
    EXPECT_EQ(line.read(kConnectAnswer.size(), 5s), kConnectAnswer);
}

INSTANTIATE_TEST_SUITE_P(Line, BrokenFrame, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BrokenFrameCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace reliability_test

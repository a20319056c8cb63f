// Each way a device can fail an upgrade, and the exit status and reason qz-flash ends with.
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <ostream>

#include <functional>

namespace flash_test {
namespace {

using namespace std::chrono_literals;

// Eight blocks of 1024 bytes: acknowledgements 1 to 8 are the blocks', 9 the closing one's.
constexpr size_t kImageLength = 8 * 1024 - 100;
// 8 * 1024 - 100 is 8092 bytes: seven full blocks and an eighth with the last 924. The count holds
// for lengths from 7169 to 8192, so change the two constants together.
constexpr int kBlocks = 8;

// Both ends are included: Range(3, 8) holds the six numbers 3 to 8.
std::set<uint32_t> Range(uint32_t first, uint32_t last) {
    std::set<uint32_t> numbers;
    for (uint32_t n = first; n <= last; ++n)
        numbers.insert(n);
    return numbers;
}

// Never means neither closing command reached the device, Asked that it was told to take the image
// but not to run it, Run that it got both.
enum class Closing { Never, Asked, Run };

// One row of the table: what goes wrong, what is added to the command line, and what must come of
// it. fault may be null only where port_missing is set, because the test calls it for every other
// row.
struct FaultCase {
    const char *name;
    std::function<void(devsim::DeviceOptions &)> fault;
    std::vector<std::string> extra_arguments;
    int exit_code;
    const char *reason; // in the result line
    Closing closing;    // how far the device was told to go
    bool vanish_after_two_blocks = false;
    bool port_missing = false;
};

// Named in test listings by its row's name.
void PrintTo(const FaultCase &row, std::ostream *out) {
    *out << row.name;
}

// The acknowledgement faults drop six in a row, enough for a block to be sent again and given up.
// Range(3, 8) lets blocks 1 and 2 through and fails at block 3 with status 5; Range(1, 6) fails
// before anything was acknowledged, with 4. Range(kBlocks + 1, kBlocks + 6) is 9 to 14, so all
// eight blocks pass and only the closing command goes unconfirmed, with 7.
const FaultCase kCases[] = {
    {"Upgraded", [](devsim::DeviceOptions &) {}, {}, 0, "固件程序升级成功", Closing::Run},
    {"NoAnswerToTheFirstBlock",
     [](devsim::DeviceOptions &o) { o.faults.drop_acks = Range(1, 6); },
     {},
     4,
     "第1块数据发送失败：设备无应答",
     Closing::Never},
    {"BlockGivenUpMidWay",
     [](devsim::DeviceOptions &o) { o.faults.drop_acks = Range(3, 8); },
     {},
     5,
     "第3块数据发送失败：设备无应答",
     Closing::Never},
    {"ImageCheckFails",
     [](devsim::DeviceOptions &o) { o.faults.miswrite_blocks = {2}; },
     {},
     6,
     "校验错误",
     Closing::Never},
    {"ImageCheckUnanswered",
     [](devsim::DeviceOptions &o) { o.faults.silent_after_frames = kBlocks; },
     {},
     6,
     "固件校验无应答",
     Closing::Never},
    {"ClosingUnconfirmed",
     [](devsim::DeviceOptions &o) { o.faults.drop_acks = Range(kBlocks + 1, kBlocks + 6); },
     {},
     7,
     "设备未确认升级完成",
     Closing::Asked},
    {"PortLostMidWay",
     [](devsim::DeviceOptions &o) { o.baud = 115200; },
     {},
     5,
     "串口已断开",
     Closing::Never,
     true},
    {"PortMissing", nullptr, {}, 3, "找不到该串口", Closing::Never, false, true},
    {"DeadlineBeforeTheFirstAcknowledgement",
     [](devsim::DeviceOptions &o) { o.faults.drop_acks = Range(1, 6); },
     {"--deadline", "0.5"},
     4,
     "超过期限 0.5 秒",
     Closing::Never},
    {"DeadlineAfterTheFirstAcknowledgement",
     [](devsim::DeviceOptions &o) { o.faults.drop_acks = Range(3, 8); },
     {"--deadline", "1"},
     5,
     "超过期限 1 秒",
     Closing::Never},
};

class DeviceFault : public GangFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DeviceFault, EndsWithItsExitStatusAndReason) {
    const FaultCase &c = GetParam();
    const std::string file = WriteFirmware("firmware.bin", kImageLength);
    if (c.port_missing) {
        // The port's name exists but leads to a path in the test's folder where nothing was made,
        // so there is no device to open.
        ASSERT_TRUE(ports_.link(kFirstCom, Folder() + "/unplugged"));
    } else {
        devsim::DeviceOptions options = Quiet();
        // The fault is put into the options before the device is made from them.
        c.fault(options);
        AddDevice(options);
    }
    std::vector<std::string> arguments = {"upgrade", "-p", Com(0),  "--model",
                                          "QZ-Kite", "-b", "115200"};
    // A row's own options go before the firmware file, which stays the last argument.
    arguments.insert(arguments.end(), c.extra_arguments.begin(), c.extra_arguments.end());
    arguments.push_back(file);

    FlashProcess process(FlashProgram(), arguments);
    ASSERT_TRUE(process.started());
    if (c.vanish_after_two_blocks) {
        // Two commands must have arrived first, so that the loss falls inside the transfer and
        // gives 5 rather than the 3 of a port that never opened. The row's 115200 baud stretches
        // the image to about 0.7 s, which leaves time to cut it.
        ASSERT_TRUE(Device(0).WaitForCommandCount(2, 10s));
        Device(0).Vanish();
    }
    const FlashRun run = process.Finish();

    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    // The summary table's row of the port names the reason.
    bool row_found = false;
    // A row counts only if it starts with the port's name and a space. A failed port must show its
    // reason in that same row; for a success the reason may stand anywhere in the output, as
    // checked below.
    for (const std::string &line : Lines(run.out))
        row_found = row_found || (line.rfind(Com(0) + " ", 0) == 0 &&
                                  (c.exit_code == 0 || line.find(c.reason) != std::string::npos));
    EXPECT_TRUE(row_found) << run.out;
    EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
    // No device was added for this row, so there are no counters to read.
    if (c.port_missing)
        return;
    if (c.closing == Closing::Run) {
        EXPECT_TRUE(ToldToRun(0));
    }
    const devsim::Counters counters = Device(0).GetCounters();
    // Comparing two truths checks both directions: a closing command that is missing fails the
    // test as much as one that should not have been sent.
    EXPECT_EQ(counters.upgrade_version > 0, c.closing != Closing::Never)
        << "the device is told to take the image only once it holds all of it";
    EXPECT_EQ(counters.run > 0, c.closing == Closing::Run);
    if (c.closing == Closing::Run) {
        EXPECT_EQ(Device(0).Image(), Expected(file, 1024));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, DeviceFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase> &info) {
                             // The name becomes the last part of the test's name, so googletest
                             // needs it unique in the table and made of letters, digits or
                             // underscores.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace flash_test

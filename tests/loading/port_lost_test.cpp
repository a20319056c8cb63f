// A pulled cable through the real window, its port a pseudo-terminal: the device's side of the
// line closes or hangs up, mid-upgrade or with the port idle. The window says so at once,
// ends the run, lets go of the port and offers "打开串口" again; a device that comes back
// under the same COM number hears nothing until the user opens the port.
#include "app/window_image.h"
#include "protocol/frames.h"
#include "tests/loading/image_files.h"
#include "tests/loading/port_control_fixture.h"
#include "tests/loading/unprivileged_run.h"

#include <filesystem>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loading_test {
namespace {

using namespace std::chrono_literals;

constexpr int kCom = 9;
const char kLostMidRun[] = "串口已断开：设备已被拔出或断电，升级未完成！\r\n请重新连接设备后打开串口！";
const char kLostIdle[] = "串口已断开：设备已被拔出或断电！\r\n请重新连接设备后打开串口！";

// How many of this process's descriptors are open on the character device.
int Holders(dev_t device) {
    int count = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        struct stat st;
        if (stat(entry.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device)
            ++count;
    }
    return count;
}

// The line hung up under everyone who has it open, as when a USB adapter goes: reads give end
// of file, every other call fails. Only root may do this to a terminal.
bool HangUp(const std::string &path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool done = ioctl(fd, TIOCVHANGUP) == 0;
    close(fd);
    return done;
}

enum class Loss { DeviceSideClosed, LineHungUp };

struct LossCase {
    const char *name;
    Loss loss;
    bool mid_run;
    const char *status;
};

class PortLost : public PortControl {
protected:
    void SetUp() override {
        PortControl::SetUp();
        ASSERT_FALSE(folder_.path().empty());
        ASSERT_TRUE(WriteFile(folder_ / "image.bin", 20 * 1024, 3));
    }

    // The window as the program runs it, its port COMn open with its button.
    void OpenOnPort() {
        AddPort(kCom);
        OpenWindow(qz_test::Ticks::Running);
        ChooseFile(folder_ / "image.bin");
        ASSERT_EQ(WindowImage.length, 20u * 1024);
        Click(IDOK);
        ExpectOpen();
        struct stat st;
        ASSERT_EQ(stat(ptys_.at(kCom)->slave_path().c_str(), &st), 0);
        device_ = st.st_rdev;
        ASSERT_EQ(Holders(device_), 2) << "the fixture's own hold and the window's";
    }

    // Starts an upgrade and waits for its first block on the line, sent on the window's tick.
    void StartRun() {
        Click(IDC_BTN_START);
        ASSERT_TRUE(SomethingSentOn(*ptys_.at(kCom))) << "no block went out";
        ASSERT_TRUE(window().m_Port.Session().TransferBusy());
    }
    static bool SomethingSentOn(qz_test::PtyPair &line) {
        return qz_test::PumpUntil([&] { return !line.read_available().empty(); });
    }

    void Lose(Loss loss) {
        if (loss == Loss::DeviceSideClosed)
            ptys_.at(kCom)->close_master();
        else
            ASSERT_TRUE(HangUp(ptys_.at(kCom)->slave_path()));
    }

    TempFolder folder_;
    dev_t device_ = 0;
};

TEST_F(PortLost, TheWindowSaysSoEndsTheRunAndLetsGoOfThePort) {
    const LossCase cases[] = {
        {"device side closed mid-upgrade", Loss::DeviceSideClosed, true, kLostMidRun},
        {"device side closed, port idle", Loss::DeviceSideClosed, false, kLostIdle},
        {"line hung up mid-upgrade", Loss::LineHungUp, true, kLostMidRun},
    };
    for (const LossCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.loss == Loss::LineHungUp && !RunningAsRoot())
            continue; // only root may hang up a terminal
        OpenOnPort();
        if (c.mid_run)
            StartRun();

        Lose(c.loss);

        ASSERT_TRUE(qz_test::PumpUntil([] { return !PortOpen; })) << "status: " << Status();
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(StatusTicks, STATUS_KEEP);
        ExpectClosed();
        EXPECT_FALSE(window().m_Port.IsOpen());
        EXPECT_FALSE(window().m_Port.Session().TransferBusy()) << "no block goes out again";
        EXPECT_EQ(Holders(device_), 1) << "the window still holds the lost port";
        EXPECT_TRUE(ports_.message_boxes.empty());
        TearDown(); // the next case starts with a new window and a new line

    }
}

TEST_F(PortLost, ADeviceBackUnderTheSameNumberHearsNothingUntilThePortIsOpened) {
    OpenOnPort();
    StartRun();
    Lose(Loss::DeviceSideClosed);
    ASSERT_TRUE(qz_test::PumpUntil([] { return !PortOpen; }));

    qz_test::PtyPair &back = AddPort(kCom); // the device again, on a new line
    // Past a block's time-out: a run still going would have sent the block again.
    for (int tick = 0; tick < UpgradeSession::BLOCK_TIMEOUT_TICKS + 50; ++tick)
        window().OnTimer(TIMER_TRANSFER);
    EXPECT_EQ(back.read(1, 100ms), "");
    EXPECT_FALSE(PortOpen);

    Click(IDOK);
    ExpectOpen();
    Click(IDC_BTN_START);
    EXPECT_TRUE(SomethingSentOn(back)) << "a new run once the user opened the port";
}

} // namespace
} // namespace loading_test

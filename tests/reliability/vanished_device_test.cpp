// A device that vanishes in the middle of an upgrade through the real window: its process
// killed, or its side of the line hung up as when a USB adapter is pulled. The tool must not
// crash or spin, its window must close the port itself and say so, and once the device is back
// under the same COM name it must hear nothing until the user opens the port; a new upgrade
// then starts from block 0 and succeeds.
#include "tests/reliability/bench.h"
#include "tests/support/port_dir.h"

#include "app/window_image.h"
#include "protocol/frames.h"
#include "serial/port_control.h"
#include "tools/demo/window_driver.h"
#include "tools/devsim/simulated_device.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace reliability_test {
namespace {

using namespace std::chrono_literals;

constexpr int kCom = 41;
constexpr int kModelRowKite = 8; // 1024-byte blocks
constexpr uint32_t kBaud = 115200;
constexpr size_t kImageLength = 40 * 1024 - 300;
const char kSuccess[] = "固件程序升级成功！";
const char kPortLost[] = "串口已断开";
// Well under what one thread spinning for the whole watch would use (the watch's length).
constexpr auto kWatch = 3s;
constexpr auto kCpuBound = 1s;

enum class Vanishing { ProcessKilled, LineHungUp };

struct VanishCase {
    const char *name;
    Vanishing how;
};

// The simulated device as a program of its own, so that it can be killed.
class DeviceProcess {
public:
    bool Start(const std::string &port_dir) {
        const std::string com = std::to_string(kCom), baud = std::to_string(kBaud);
        const char *argv[] = {QZ_DEVSIM_PROGRAM, "--com",          com.c_str(),
                              "--port-dir",      port_dir.c_str(), "--baud",
                              baud.c_str(),      "--quiet",        nullptr};
        if (posix_spawn(&pid_, QZ_DEVSIM_PROGRAM, nullptr, nullptr, const_cast<char **>(argv),
                        environ) != 0) {
            pid_ = -1;
            return false;
        }
        // The program makes its link once its pseudo-terminal is up.
        const std::string link = port_dir + "/com" + com;
        for (int i = 0; i < 1000; ++i) {
            if (std::filesystem::exists(link))
                return true;
            usleep(10000);
        }
        return false;
    }
    void Kill() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    ~DeviceProcess() { Kill(); }

private:
    pid_t pid_ = -1;
};

class VanishedDevice : public ::testing::TestWithParam<VanishCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(ports_.ok());
        image_ = MakeImage(kImageLength, 7);
        image_path_ = ports_.config_home() + "/firmware.bin";
        ASSERT_TRUE(WriteFile(image_path_, image_));
    }

    void OpenAndStart() {
        ASSERT_TRUE(driver_.SelectPort(kCom));
        driver_.SelectModel(kModelRowKite);
        ASSERT_TRUE(driver_.OpenPort());
        driver_.ChooseFile(image_path_);
        ASSERT_EQ(WindowImage.length, image_.size());
        driver_.Click(IDC_BTN_START);
    }

    bool SuccessShownSince(size_t first) const {
        const auto &history = driver_.StatusHistory();
        for (size_t i = first; i < history.size(); ++i)
            if (history[i].rfind(kSuccess, 0) == 0)
                return true;
        return false;
    }

    std::string ButtonText(int id) {
        CString text;
        driver_.window().GetDlgItem(id)->GetWindowText(text);
        return text;
    }

    qz_test::PortDir ports_;
    qz_demo::WindowDriver driver_;
    Bytes image_;
    std::string image_path_;
};

TEST_P(VanishedDevice, WindowClosesThePortAndANewUpgradeSucceedsOnceTheDeviceIsBack) {
    const VanishCase &c = GetParam();
    devsim::DeviceOptions options;
    options.baud = kBaud;
    auto device = std::make_unique<devsim::SimulatedDevice>(options);
    DeviceProcess process;
    if (c.how == Vanishing::ProcessKilled) {
        ASSERT_TRUE(process.Start(ports_.ports()));
    } else {
        ASSERT_TRUE(device->LinkAsCom(kCom, ports_.ports()));
        ASSERT_TRUE(device->Start());
    }
    ASSERT_TRUE(driver_.Create());
    CComDlgDlg &window = driver_.window();
    OpenAndStart();

    // Well into the upgrade, with many blocks still to go, as the status line counts them.
    int done = 0, count = 0;
    ASSERT_TRUE(driver_.RunUntil(
        [&] {
            return std::sscanf(driver_.Status().c_str(), "第%d块数据发送成功！共%d块", &done,
                               &count) == 2 &&
                   done >= 3;
        },
        30s));
    ASSERT_LT(done, count);
    const size_t texts_before = driver_.StatusHistory().size();
    if (c.how == Vanishing::ProcessKilled)
        process.Kill();
    else
        device->Vanish();

    // Nothing spins: the port's threads sleep while the window goes on with its timers.
    const auto cpu_before = ProcessCpuTime();
    driver_.RunFor(kWatch);
    const auto cpu_used = ProcessCpuTime() - cpu_before;
    RecordProperty("cpu_us_in_watch_after_vanishing", static_cast<int>(cpu_used.count()));
    EXPECT_LT(cpu_used, kCpuBound) << "CPU time used in " << kWatch.count() << " s after the "
                                   << "device vanished: " << cpu_used.count() << " us";

    // The window closed the port itself and said why, claiming no success...
    EXPECT_TRUE(driver_.RunUntil([] { return !PortOpen; }, 10s));
    EXPECT_FALSE(window.m_Port.IsOpen());
    EXPECT_EQ(driver_.Status().rfind(kPortLost, 0), 0u) << driver_.Status();
    EXPECT_FALSE(SuccessShownSince(texts_before));
    EXPECT_EQ(ButtonText(IDOK), "打开串口");
    EXPECT_TRUE(window.m_cbPort.IsWindowEnabled());
    // ...and still answers: the status line's timer clears a text on time.
    window.ShowStatus("检查", 2);
    EXPECT_TRUE(driver_.RunUntil([&] { return driver_.Status().empty(); }, 10s));

    // The device comes back under the same COM name, on a new pseudo-terminal.
    size_t commands_before = 0;
    if (c.how == Vanishing::ProcessKilled) {
        device = std::make_unique<devsim::SimulatedDevice>(options);
        ASSERT_TRUE(device->LinkAsCom(kCom, ports_.ports()));
        ASSERT_TRUE(device->Start());
    } else {
        commands_before = device->Commands().size();
        ASSERT_TRUE(device->Reappear());
    }
    // Past a block's time-out: a run still going would have sent its block again by now.
    driver_.RunFor(3s);
    EXPECT_EQ(device->Commands().size(), commands_before) << "heard before the port was opened";
    const size_t texts_after_return = driver_.StatusHistory().size();
    OpenAndStart();
    ASSERT_TRUE(driver_.RunUntil(
        [&] { return SuccessShownSince(texts_after_return) && device->GetCounters().run > 0; },
        60s))
        << "the upgrade after the device's return did not succeed; status: " << driver_.Status();

    const std::vector<devsim::ReceivedCommand> commands = device->Commands();
    const devsim::ReceivedCommand *first_block = nullptr;
    for (size_t i = commands_before; i < commands.size() && !first_block; ++i)
        if (commands[i].code == CMD_DATA_BLOCK)
            first_block = &commands[i];
    ASSERT_NE(first_block, nullptr);
    EXPECT_EQ(first_block->block_number, BlockNumberFor(0, 1024));
    EXPECT_EQ(device->Image(), WithFill(image_, 1024));
}

INSTANTIATE_TEST_SUITE_P(Ways, VanishedDevice,
                         ::testing::Values(VanishCase{"ProcessKilled", Vanishing::ProcessKilled},
                                           VanishCase{"LineHungUp", Vanishing::LineHungUp}),
                         [](const ::testing::TestParamInfo<VanishCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace reliability_test

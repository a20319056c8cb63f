// qz-demo: a whole upgrade through the real window, without a display and without hardware.
// The simulated device is linked as a COM port in a private port folder, the window is
// driven as a user would drive it (open the port, read the version, choose the sample
// firmware, start), every status-line text is printed as it appears, and the device's memory
// is compared with the file at the end. Exit status 0 only when the device holds the image.
//
//   qz-demo [--sample FILE] [--com N]   run the upgrade (FILE: the image, else the sample)
//   qz-demo --write-sample FILE         write the sample firmware image to FILE and end
#include "tools/demo/private_port_folder.h"
#include "app/window_image.h"
#include "platform/win32/posix/linux_extras.h"
#include "serial/port_control.h"
#include "tools/demo/sample_firmware.h"
#include "tools/demo/window_driver.h"
#include "tools/devsim/simulated_device.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace std::chrono_literals;

const char USAGE[] =
    "Usage: qz-demo [--sample FILE] [--com N]\n"
    "       qz-demo --write-sample FILE\n"
    "Upgrades a simulated device through the real window on Qt's offscreen platform and\n"
    "prints each status-line text as it appears; exit status 0 when the device holds the\n"
    "image. --write-sample writes the demonstration's firmware image and ends.\n";

constexpr int DEFAULT_COM = 100;
constexpr int MODEL_ROW_KITE = 8; // the window's default model, 1024-byte blocks
const char kSuccess[] = "固件程序升级成功！";

// The tool's status texts break lines with CR LF; on a terminal the next line is indented.
void PrintStatus(const std::string &text) {
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r')
            continue;
        shown += text[i];
        if (text[i] == '\n')
            shown += "         ";
    }
    std::printf("[status] %s\n", shown.c_str());
    std::fflush(stdout);
}

int Fail(const char *what) {
    std::printf("demo: FAILED: %s\n", what);
    return 1;
}

bool ReadFile(const std::string &path, std::vector<uint8_t> *bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

int RunUpgrade(const std::string &sample_path, int com) {
    std::vector<uint8_t> image;
    if (sample_path.empty())
        image = qz_demo::SampleFirmware();
    else if (!ReadFile(sample_path, &image))
        return Fail(("cannot read " + sample_path).c_str());

    PrivatePortFolder folder("qz-demo");
    if (!folder.ok())
        return Fail("cannot make a temporary port folder");
    std::string path = sample_path;
    if (path.empty()) {
        path = folder.root() + "/sample-firmware.bin";
        if (!qz_demo::WriteSampleFirmware(path))
            return Fail("cannot write the sample firmware");
    }

    devsim::SimulatedDevice device;
    std::string error;
    if (!device.LinkAsCom(com, win32_linux::PortDirectory(), &error) || !device.Start(&error))
        return Fail(("the simulated device did not start: " + error).c_str());
    std::printf("demo: simulated device on %s, linked as COM%d\n", device.SlavePath().c_str(), com);

    qz_demo::WindowDriver driver(PrintStatus);
    if (!driver.Create())
        return Fail("the main window could not be created");
    if (!driver.SelectPort(com))
        return Fail("the port list does not offer the simulated device");
    driver.SelectModel(MODEL_ROW_KITE);

    std::printf("demo: 打开串口 (COM%d)\n", com);
    if (!driver.OpenPort())
        return Fail("the port did not open");
    std::printf("demo: waiting for the device to announce itself\n");
    if (!driver.WaitForStatus("连接成功！", 5s))
        return Fail("the device's announcement was not answered");

    std::printf("demo: 读版本号\n");
    driver.Click(IDC_BTN_READ_VERSION);
    if (!driver.WaitForStatus("QZ-", 5s))
        return Fail("the device's version was not shown");

    std::printf("demo: 选择文件 (%s)\n", path.c_str());
    driver.ChooseFile(path);
    if (WindowImage.length != image.size())
        return Fail("the firmware file was not loaded");

    std::printf("demo: 开始升级 (%u bytes in %u-byte blocks)\n", WindowImage.length, WindowImage.block_size);
    driver.Click(IDC_BTN_START);
    const bool ran = driver.RunUntil(
        [&] { return driver.Status().rfind(kSuccess, 0) == 0 && device.GetCounters().run > 0; },
        120s);
    if (!ran)
        return Fail("the upgrade did not finish");

    std::vector<uint8_t> expected = image;
    expected.resize((image.size() + WindowImage.block_size - 1) / WindowImage.block_size * WindowImage.block_size, 0);
    if (device.Image() != expected)
        return Fail("the device's memory differs from the firmware file");
    const devsim::Counters counters = device.GetCounters();
    std::printf("demo: OK: the device holds the %zu-byte image (%llu blocks stored, %llu "
                "closing command, %llu run command)\n",
                image.size(), static_cast<unsigned long long>(counters.data_blocks),
                static_cast<unsigned long long>(counters.upgrade_version),
                static_cast<unsigned long long>(counters.run));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::string sample;
    int com = DEFAULT_COM;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool has_value = i + 1 < argc;
        if (flag == "--write-sample" && has_value) {
            if (!qz_demo::WriteSampleFirmware(argv[i + 1])) {
                std::fprintf(stderr, "qz-demo: cannot write %s\n", argv[i + 1]);
                return 1;
            }
            return 0;
        }
        if (flag == "--sample" && has_value) {
            sample = argv[++i];
        } else if (flag == "--com" && has_value) {
            com = std::atoi(argv[++i]);
            if (com < 1 || com > MAX_PORT_NUMBER) {
                std::fprintf(stderr, "qz-demo: --com takes 1 to %d\n", MAX_PORT_NUMBER);
                return 2;
            }
        } else {
            std::fputs(USAGE, flag == "--help" ? stdout : stderr);
            return flag == "--help" ? 0 : 2;
        }
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return RunUpgrade(sample, com);
}

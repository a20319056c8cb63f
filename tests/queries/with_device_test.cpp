// The device queries end to end: the real window, its port opened on the simulated device
// through a COM link, the buttons pressed as a user would.
#include "app/ComDlgDlg.h"
#include "app/window_image.h"
#include "protocol/crc16.h"
#include "protocol/frames.h"
#include "protocol/rx_parser.h"
#include "tests/devsim/host_port.h"
#include "tests/support/port_dir.h"
#include "tools/devsim/simulated_device.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;
using devsim::SimulatedDevice;

class WithDevice : public ::testing::Test {
protected:
    static constexpr int kCom = 11;

    void StartDevice(devsim::DeviceOptions options) {
        ASSERT_TRUE(ports_.ok());
        device_ = std::make_unique<SimulatedDevice>(options);
        ASSERT_TRUE(device_->LinkAsCom(kCom, ports_.ports()));
        ASSERT_TRUE(device_->Start());
    }

    void OpenWindow() {
        dlg_ = std::make_unique<CComDlgDlg>();
        ASSERT_TRUE(dlg_->Create(IDD_COMDLG_DIALOG));
        dlg_->KillTimer(TIMER_TRANSFER);
        dlg_->KillTimer(TIMER_STATUS);
        ASSERT_EQ(dlg_->m_Port.Open(kCom, 115200), "");
        dlg_->m_Port.NotifyWindow(dlg_->GetSafeHwnd());
    }

    void TearDown() override {
        if (dlg_) {
            dlg_->m_Port.Close();
            dlg_->DestroyWindow();
        }
        dlg_.reset();
        device_.reset();
        std::memset(ImageBuffer, 0, sizeof ImageBuffer);
        ImageLength = 0;
    }

    std::string Status() const {
        CString text;
        dlg_->m_editStatus.GetWindowText(text);
        return text;
    }

    // Pumps the window's messages until the status line shows the text (bounded).
    bool StatusBecomes(const std::string &text) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (Status() != text) {
            if (std::chrono::steady_clock::now() >= give_up)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    void Press(int button) { dlg_->SendMessage(WM_COMMAND, static_cast<WPARAM>(button), 0); }

    qz_test::PortDir ports_;
    std::unique_ptr<SimulatedDevice> device_;
    std::unique_ptr<CComDlgDlg> dlg_;
};

devsim::DeviceOptions Quiet() {
    devsim::DeviceOptions options;
    options.announce_at_start = false;
    return options;
}

TEST_F(WithDevice, ReadsTheModelAndVersion) {
    const struct {
        uint8_t model;
        uint8_t version;
        const char *status;
    } cases[] = {
        {40, 105, "QZ-Kite,Version Number:1.05"},
        {0, 105, "读取设备信息失败"},
        {51, 7, "QZ-Otter,Version Number:0.07"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        devsim::DeviceOptions options = Quiet();
        options.model_code = c.model;
        options.version_byte = c.version;
        StartDevice(options);
        OpenWindow();
        Press(IDC_BTN_READ_VERSION);
        EXPECT_TRUE(StatusBecomes(c.status)) << "the status line shows " << Status();
        const auto commands = device_->Commands();
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].code, CMD_READ_VERSION);
        TearDown();
    }
}

// The device holds an image written to it earlier; the window compares its own CRC of the
// loaded image with the device's, over the image's length.
TEST_F(WithDevice, VerifiesTheImageTheDeviceHolds) {
    StartDevice(Quiet());
    std::vector<uint8_t> image(2500);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 13 + 1);
    {
        Crc16Init();
        devsim_test::HostPort writer(ports_.ports() + "/com" + std::to_string(kCom));
        ASSERT_TRUE(writer.ok());
        std::vector<uint8_t> padded = image;
        padded.resize(3072, 0);
        for (uint32_t i = 0; i < 3; ++i) {
            uint8_t frame[TX_BUFFER_SIZE];
            const size_t length =
                BuildDataBlockFrame(frame, sizeof frame, CMD_DATA_BLOCK, BlockNumberFor(i, 1024),
                                    padded.data() + i * 1024, 1024);
            writer.Write(protocol_test::Bytes(frame, frame + length));
            ASSERT_EQ(writer.Replies(1).size(), 1u);
        }
    }
    OpenWindow();
    std::memcpy(ImageBuffer, image.data(), image.size());
    ImageLength = static_cast<uint32_t>(image.size());
    dlg_->m_wSourceCrc = Crc16(ImageBuffer, ImageLength);
    char crc[8];
    std::snprintf(crc, sizeof crc, "%x", dlg_->m_wSourceCrc);

    Press(IDC_BTN_VERIFY);
    EXPECT_TRUE(StatusBecomes(std::string("源文件CRC16：0x") + crc + "，目标文件CRC16：0x" + crc +
                              "，校验正确"))
        << Status();

    // The loaded image differs in one byte from what the device holds.
    ImageBuffer[1000] ^= 0x01;
    dlg_->m_wSourceCrc = Crc16(ImageBuffer, ImageLength);
    char changed[8];
    std::snprintf(changed, sizeof changed, "%x", dlg_->m_wSourceCrc);
    Press(IDC_BTN_VERIFY);
    EXPECT_TRUE(StatusBecomes(std::string("源文件CRC16：0x") + changed + "，目标文件CRC16：0x" +
                              crc + "，校验错误"))
        << Status();
    const auto commands = device_->Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands.back().code, CMD_VERIFY);
    EXPECT_EQ(commands.back().verify_length, 2500u);
}

TEST_F(WithDevice, VerifyWithNoImageOnEitherSideAgrees) {
    StartDevice(Quiet());
    OpenWindow();
    dlg_->m_wSourceCrc = Crc16(ImageBuffer, 0);
    Press(IDC_BTN_VERIFY);
    EXPECT_TRUE(StatusBecomes("源文件CRC16：0xffff，目标文件CRC16：0xffff，校验正确")) << Status();
}

// The device announces itself until answered; the window answers and says so.
TEST_F(WithDevice, AnswersTheDevicesAnnouncement) {
    devsim::DeviceOptions options;
    options.announce_interval_ms = 100;
    StartDevice(options);
    OpenWindow();
    EXPECT_TRUE(StatusBecomes("连接成功！")) << Status();
    EXPECT_TRUE(device_->WaitForCommand(CMD_CONNECT, 10s));
    EXPECT_GE(device_->GetCounters().connect, 1u);
    EXPECT_EQ(device_->GetCounters().bad_frames, 0u);

    // Asked to announce again, it is answered again.
    const uint64_t answered = device_->GetCounters().connect;
    device_->Announce();
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (device_->GetCounters().connect == answered && std::chrono::steady_clock::now() < give_up)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(device_->GetCounters().connect, answered + 1);
}

} // namespace

#include "app/window_image.h"
#include "operations/status_texts.h"
#include "protocol/frames.h"
#include "protocol/rx_parser.h"
#include "tests/protocol/bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_on_pty.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace protocol_test {
namespace {

using ReplyTexts = qz_test::WindowOnOpenPort;

Bytes Reply(uint8_t type, Bytes payload) {
    Bytes frame(MAX_SUM_FRAME_SIZE);
    frame.resize(BuildSumFrame(frame.data(), frame.size(), type, payload.data(), payload.size()));
    return frame;
}

TEST_F(ReplyTexts, ModelAndVersion) {
    const struct {
        uint8_t model;
        uint8_t version;
        const char *status;
    } cases[] = {
        {40, 105, "QZ-Kite,Version Number:1.05"},
        {0, 105, "读取设备信息失败"},
        {0, 0, "读取设备信息失败"},
        {1, 100, "QZ-Unknow,Version Number:1.00"},
        {52, 100, "QZ-Unknow,Version Number:1.00"},
        {255, 100, "QZ-Unknow,Version Number:1.00"},
        {2, 100, "QZ-Bridge,Version Number:1.00"},
        {30, 100, "QZ-Wren,Version Number:1.00"},
        {31, 100, "QZ-Robin,Version Number:1.00"},
        {41, 100, "QZ-Heron,Version Number:1.00"},
        {42, 100, "QZ-Otter2,Version Number:1.00"},
        {43, 100, "QZ-Finch,Version Number:1.00"},
        {49, 100, "QZ-Ibis,Version Number:1.00"},
        {51, 100, "QZ-Otter,Version Number:1.00"},
        {40, 7, "QZ-Kite,Version Number:0.07"},
        {40, 255, "QZ-Kite,Version Number:2.55"},
        {40, 0, "QZ-Kite,Version Number:0.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model) + ", version " + std::to_string(c.version));
        window_->ShowStatus("before", 30);
        Deliver(Reply(RPL_VERSION, {c.model, c.version}));
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(StatusTicks, STATUS_KEEP);
    }
    EXPECT_TRUE(TakeSent().empty()) << "a version reply is answered by nothing";
}

// A locale whose decimal separator is a comma, in force for LC_NUMERIC while this lives: the
// system's de_DE.UTF-8 where it is installed (scripts/setup.sh installs it), else one built for
// the test from Debian's locales package (localedef) into a folder of its own, read through
// LOCPATH. The locale before it comes back at the end.
class CommaLocale {
public:
    CommaLocale() : saved_(std::setlocale(LC_NUMERIC, nullptr)) {
        if (std::setlocale(LC_NUMERIC, kName))
            return;
        folder_ = qz_test::NewTempFolder("qz-locale");
        if (folder_.empty())
            return;
        const std::vector<std::string> words = {"localedef", "-i",    "de_DE",
                                                "-f",        "UTF-8", folder_ + "/" + kName};
        built_ = qz_test::RunProgram(words);
        setenv("LOCPATH", folder_.c_str(), 1);
        std::setlocale(LC_NUMERIC, kName);
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        if (!folder_.empty()) {
            unsetenv("LOCPATH");
            std::filesystem::remove_all(folder_);
        }
    }
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;

    // Why the locale is not in force, or "" when it is.
    std::string Missing() const {
        const char *now = std::setlocale(LC_NUMERIC, nullptr);
        if (now && std::string(now) == kName &&
            std::string(std::localeconv()->decimal_point) == ",")
            return "";
        return std::string(kName) + " is not installed and localedef could not build it (exit " +
               std::to_string(built_) + "): install Debian's locales package (scripts/setup.sh)";
    }

private:
    static constexpr const char *kName = "de_DE.UTF-8";
    std::string saved_;
    std::string folder_;
    int built_ = -1;
};

// Every version byte reads as "%.2f" of hundredths would print it in the C locale, with a
// decimal point, also when the user's locale writes numbers with a decimal comma.
TEST_F(ReplyTexts, EveryVersionByteReadsInHundredths) {
    std::vector<std::string> expected;
    for (int version = 0; version < 256; ++version) {
        char text[64];
        std::snprintf(text, sizeof text, "QZ-Kite,Version Number:%.2f", version * 0.01);
        expected.push_back(text);
    }
    const CommaLocale comma;
    ASSERT_EQ(comma.Missing(), "");
    for (int version = 0; version < 256; ++version) {
        SCOPED_TRACE(version);
        EXPECT_EQ(VersionText(40, static_cast<uint8_t>(version)).text, expected[version]);
    }
}

// The texts of the device's CRC beside the file's; the window's own comparison is below.
TEST(CrcTexts, VerifyResult) {
    const struct {
        const char *name;
        uint16_t source;
        uint16_t device;
        const char *status;
    } cases[] = {
        {"equal, small", 0x1f, 0x1f, "源文件CRC16：0x1f，目标文件CRC16：0x1f，校验正确"},
        {"equal, no image", 0xFFFF, 0xFFFF, "源文件CRC16：0xffff，目标文件CRC16：0xffff，校验正确"},
        {"different", 0xABCD, 0x0001, "源文件CRC16：0xabcd，目标文件CRC16：0x1，校验错误"},
        {"different, zero", 0x0000, 0x1000, "源文件CRC16：0x0，目标文件CRC16：0x1000，校验错误"},
        {"high and low bytes not swapped", 0x3412, 0x1234,
         "源文件CRC16：0x3412，目标文件CRC16：0x1234，校验错误"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const StatusText text = DeviceCrcText(c.device, c.source, c.source == c.device);
        EXPECT_EQ(text.text, c.status);
        EXPECT_EQ(text.ticks, STATUS_KEEP);
    }
}

// With no image loaded, a device that holds none either agrees; one that holds one does not.
TEST_F(ReplyTexts, VerifyReplyComparedWithTheWindowsImage) {
    WindowImage.Clear();
    window_->ShowStatus("before", 30);
    Deliver(Reply(RPL_VERIFY, {0xFF, 0xFF}));
    EXPECT_EQ(Status(), "源文件CRC16：0xffff，目标文件CRC16：0xffff，校验正确");
    EXPECT_EQ(StatusTicks, STATUS_KEEP);
    Deliver(Reply(RPL_VERIFY, {0x34, 0x12}));
    EXPECT_EQ(Status(), "源文件CRC16：0xffff，目标文件CRC16：0x1234，校验错误");
}

TEST_F(ReplyTexts, ConnectAnswersFirstThenShowsForThirtyTicks) {
    Deliver(Reply(RPL_CONNECT, {}));
    EXPECT_EQ(ToHex(TakeSent()), "A5 5A 06 00 DD EC 64 AA");
    EXPECT_EQ(Status(), "连接成功！");
    EXPECT_EQ(StatusTicks, 30);
}

TEST_F(ReplyTexts, ReadVersionButtonWithNoPortOpenSendsAndShowsNothing) {
    ClosePort();
    window_->ShowStatus("before", 0);
    window_->SendMessage(WM_COMMAND, IDC_BTN_READ_VERSION, 0);
    OpenPort();
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(Status(), "before");
}

} // namespace
} // namespace protocol_test

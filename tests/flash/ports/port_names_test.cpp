// The ports by their names: `list` over a fixture of real folders and links standing in for
// /dev and sysfs (two USB adapters of the same kind, a ttyS with no UART), and upgrades named
// by device path, by-id link and usb:VID:PID[:SERIAL] pattern.
#include "tests/flash/device_folders.h"
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace flash_test {
namespace {

namespace fs = std::filesystem;

// Both links lead to ttyUSB0, the adapter with serial A12B3C. ttyUSB1 gets no such links, so the
// pattern with B77 in the table below has to match without them.
const char kById[] = "usb-FTDI_FT232R_USB_UART_A12B3C-if00-port0";
const char kByPath[] = "pci-0000:00:14.0-usb-0:1:1.0-port0";

class PortNames : public GangFixture {
protected:
    // The numbering rule counts the fixture's nodes as it counts /dev's: a ttyS0 with no UART
    // behind it (COM1, never listed), adapters A12B3C (ttyUSB0, COM2) and B77 (ttyUSB1, COM3),
    // both 0403:6001; an ACM device past the gap at ttyACM0, which no COM number leads to.
    void SetUp() override {
        GangFixture::SetUp();
        // The devices' own links in the folder are COM101 and COM102, while the numbering rule
        // gives their nodes COM2 and COM3. The gap lets a test tell by which of the two ways a
        // number was found.
        AddDevice();
        AddDevice();
        // Started outside AddDevice, so it gets no COM link in the folder either. ttyACM1 is thus
        // a working device that no COM number leads to, not merely an absent one.
        unlinked_ = std::make_unique<devsim::SimulatedDevice>(Quiet());
        ASSERT_TRUE(unlinked_->Start());
        folders_ = std::make_unique<DeviceFolders>(Folder());
        dev_ = folders_->dev();
        folders_->AddUsbAdapter("ttyUSB0", "1-1", "A12B3C", Device(0).SlavePath());
        folders_->AddUsbAdapter("ttyUSB1", "1-2", "B77", Device(1).SlavePath());
        folders_->AddNode("ttyACM1", unlinked_->SlavePath());
        // The node exists and so takes up COM1, which pushes ttyUSB0 to COM2. Type 0 in sysfs is
        // what marks it as having no UART.
        DeviceFolders::WriteText(dev_ / "ttyS0", "");
        DeviceFolders::WriteText(folders_->sys() / "class/tty/ttyS0/type", "0");
        // A relative target is resolved from the link's own folder: from dev/serial/by-id, two
        // steps up is dev itself.
        DeviceFolders::Link(dev_ / "serial/by-id" / kById, "../../ttyUSB0");
        DeviceFolders::Link(dev_ / "serial/by-path" / kByPath, "../../ttyUSB0");
        // Exactly three blocks of 1024 bytes, so the image a device should hold has no zero
        // filling at that block size.
        file_ = WriteFirmware("firmware.bin", 3 * 1024);
    }

    std::vector<std::string> Environment() const { return folders_->Environment(); }

    FlashRun Upgrade(const std::string &port) const {
        return RunFlash({"upgrade", "-p", port, "--model", "QZ-Kite", file_}, Environment());
    }

    std::unique_ptr<devsim::SimulatedDevice> unlinked_;
    std::unique_ptr<DeviceFolders> folders_;
    fs::path dev_;
    std::string file_;
};

TEST_F(PortNames, ListGivesEachPortItsComNumberUsbIdsAndSerialLinks) {
    const FlashRun run = RunFlash({"list", "--json"}, Environment());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Keyed by path, so the checks do not depend on the order in which ports are listed.
    std::map<std::string, nlohmann::json> by_path;
    for (const std::string &line : Lines(run.out)) {
        const nlohmann::json entry = nlohmann::json::parse(line);
        by_path[entry["path"]] = entry;
    }
    // Checked before the lookup below, because operator[] on the map would insert a null entry for
    // a missing path.
    ASSERT_EQ(by_path.count((dev_ / "ttyUSB0").string()), 1u) << run.out;
    // The reference stays good through the later lookups by operator[], since inserting into a
    // std::map does not move its elements.
    const nlohmann::json &first = by_path[(dev_ / "ttyUSB0").string()];
    EXPECT_EQ(first["com"], 2) << "the lowest number leading to it: the rule's, not its link's";
    EXPECT_EQ(first["device"], fs::canonical(Device(0).SlavePath()).string());
    EXPECT_EQ(first["usb"],
              (nlohmann::json{{"vid", "0403"}, {"pid", "6001"}, {"serial", "A12B3C"}}));
    EXPECT_EQ(first["by_id"], nlohmann::json::array({(dev_ / "serial/by-id" / kById).string()}));
    EXPECT_EQ(first["by_path"],
              nlohmann::json::array({(dev_ / "serial/by-path" / kByPath).string()}));
    EXPECT_EQ(by_path[(dev_ / "ttyUSB1").string()]["com"], 3);
    // A port left out of the list would give null here, which is not equal to 0, so this also
    // shows that the ACM port is listed.
    EXPECT_EQ(by_path[(dev_ / "ttyACM1").string()]["com"], 0) << "no COM number leads to it";
    EXPECT_EQ(by_path.count((dev_ / "ttyS0").string()), 0u) << "no UART behind it";

    const FlashRun people = RunFlash({"list"}, Environment());
    EXPECT_NE(people.out.find("usb:0403:6001:A12B3C"), std::string::npos) << people.out;
}

TEST_F(PortNames, TheRecordNamesTheSlotAsGivenAndTheAdapterBehindIt) {
    const std::string journal = Folder() + "/attempts.jsonl";
    const FlashRun run = RunFlash({"upgrade", "-p", "usb:0403:6001:A12B3C", "--model",
                                   "QZ-Kite", "--log", journal, file_},
                                  Environment());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    std::ifstream in(journal);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const nlohmann::json record = nlohmann::json::parse(line);
    // The slot keeps the pattern as it was typed, while the port is the COM number it resolved to.
    // The USB fields below must describe the adapter found, down to its by-path link.
    EXPECT_EQ(record["slot"], "usb:0403:6001:A12B3C");
    EXPECT_EQ(record["port"], "COM2");
    EXPECT_EQ(record["device_path"], fs::canonical(Device(0).SlavePath()).string());
    EXPECT_EQ(record["usb_vid"], "0403");
    EXPECT_EQ(record["usb_pid"], "6001");
    EXPECT_EQ(record["usb_serial"], "A12B3C");
    EXPECT_EQ(record["usb_path"], (dev_ / "serial/by-path" / kByPath).string());
}

// One way of naming a port, and what the run must do with it.
struct NamedPort {
    const char *name;
    std::string spec; // "{DEV}" stands for the fixture's device folder
    int exit_code;
    // An index for Device(), not a COM number: 0 is the adapter at COM2, 1 the one at COM3.
    int upgraded_device;           // -1: none
    std::vector<std::string> said; // in stdout or stderr
};

// Named in test listings by its row's name.
void PrintTo(const NamedPort &row, std::ostream *out) {
    *out << row.name;
}

// The table is built before any fixture has made its folder, hence the "{DEV}" placeholder. An
// ambiguous pattern exits with 2 and must name both candidates; a name that leads to no usable
// port exits with 3. The B77 row writes the vendor as 403, without its leading zero, and must
// still match 0403.
const NamedPort kNames[] = {
    {"UsbPatternWithSerial", "usb:0403:6001:A12B3C", 0, 0, {}},
    {"UsbPatternWithTheOtherSerial", "usb:403:6001:B77", 0, 1, {}},
    {"DevicePath", "{DEV}/ttyUSB1", 0, 1, {}},
    {"ByIdLink", std::string("{DEV}/serial/by-id/") + kById, 0, 0, {}},
    {"UsbPatternMatchingTwo", "usb:0403:6001", 2, -1, {"匹配多个设备", "COM2", "COM3"}},
    {"UsbPatternMatchingNone", "usb:1a86:7523", 3, -1, {"没有设备匹配", "usb:0403:6001:A12B3C"}},
    {"PathNoComNumberLeadsTo", "{DEV}/ttyACM1", 3, -1, {"没有 COM 号指向"}},
    {"PathOfNoDevice", "{DEV}/ttyUSB9", 3, -1, {"找不到该串口"}},
};

class PortName : public PortNames, public ::testing::WithParamInterface<NamedPort> {};

TEST_P(PortName, ResolvesToItsDeviceOrNamesTheCandidates) {
    const NamedPort &c = GetParam();
    std::string spec = c.spec;
    // Replaces the 5 characters of "{DEV}", so "{DEV}/ttyUSB1" becomes the full path of that node.
    // The usb: rows have no placeholder and pass unchanged.
    if (const size_t at = spec.find("{DEV}"); at != std::string::npos)
        spec.replace(at, 5, dev_.string());
    const FlashRun run = Upgrade(spec);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    for (const std::string &text : c.said)
        EXPECT_NE((run.out + run.err).find(text), std::string::npos) << text << "\n"
                                                                     << run.out << run.err;
    // Both adapters are checked in every row: choosing the wrong one of two alike, or writing to
    // either after a refusal, fails here.
    for (size_t i = 0; i < 2; ++i) {
        // Compared as int so that -1 matches neither index, which makes both devices expect a run
        // count of 0.
        const bool upgraded = static_cast<int>(i) == c.upgraded_device;
        EXPECT_EQ(Device(i).GetCounters().run, upgraded ? 1u : 0u) << Com(i);
        if (upgraded) {
            EXPECT_EQ(Device(i).Image(), Expected(file_, 1024));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Names, PortName, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NamedPort> &info) {
                             // GoogleTest builds the test's name from this, so row names must be
                             // unique and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace flash_test

// Tables as a terminal shows them: each column starts at one display column on every line,
// whatever Chinese texts (two columns a character) and long slot names (the by-path names a
// line is told to use) the cells hold, and a cell never runs into the next one.
#include "tests/flash/device_folders.h"
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

namespace flash_test {
namespace {

using namespace std::chrono_literals;

const char kLongSlot[] = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.1:1.0-port0";

// Display columns as a terminal shows the tests' texts: ASCII one, every other character
// (all of them Chinese or full-width here) two.
size_t Columns(const std::string &text) {
    size_t columns = 0;
    for (const unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            columns += c < 0x80 ? 1 : 2;
    return columns;
}

// The display column where `cell` starts in `line`; npos when it is not there.
size_t ColumnOf(const std::string &line, const std::string &cell) {
    const size_t at = line.find(cell);
    return at == std::string::npos ? at : Columns(line.substr(0, at));
}

// The line that holds `text`; "" when none does.
std::string LineWith(const std::string &text, const std::string &part) {
    for (const std::string &line : Lines(text))
        if (line.find(part) != std::string::npos)
            return line;
    return "";
}

nlohmann::json Record(const std::string &id, const std::string &slot, const std::string &result,
                      const std::string &reason) {
    return {{"attempt", id},
            {"started", "2026-12-16T10:15:45.123Z"},
            {"slot", slot},
            {"port", "COM7"},
            {"result", result},
            {"exit", result == "upgraded" ? 0 : 5},
            {"reason", reason},
            {"seconds", 12.25},
            {"file", "/srv/firmware/固件-1.06.bin"},
            {"model", "QZ-Kite"},
            {"device_version", "1.05"},
            {"station", "line-3"},
            {"file_sha256", std::string(64, 'f')},
            {"image_sha256", std::string(64, 'e')}};
}

class LogTable : public GangFixture {
protected:
    void SetUp() override {
        GangFixture::SetUp();
        journal_ = Folder() + "/attempts.jsonl";
        std::ofstream(journal_) << Record("a1", "COM7", "upgraded", "固件程序升级成功！") << "\n"
                                << Record("a2", kLongSlot, "transfer-failed",
                                          "第20块数据发送失败：设备无应答！")
                                << "\n"
                                << Record("a3", "COM7", "wrong-model", "设备为 QZ-Heron") << "\n";
    }

    std::string journal_;
};

TEST_F(LogTable, ColumnsLineUpWithChineseWordsAndALongSlotName) {
    const FlashRun run = RunFlash({"log", "--log", journal_, "--utc"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 4u) << run.out;
    const std::string &head = lines[0];
    // Each record's line: its result in words (the key stays in JSON and CSV), its file by
    // name, every cell under its head.
    for (const auto &[id, word] : {std::pair<std::string, std::string>{"a1", "成功"},
                                   {"a2", "传输失败"},
                                   {"a3", "型号不符"}}) {
        SCOPED_TRACE(id);
        const std::string line = lines[id[1] - '0'];
        EXPECT_EQ(ColumnOf(line, word), ColumnOf(head, "结果")) << run.out;
        EXPECT_EQ(ColumnOf(line, "12.2 秒"), ColumnOf(head, "用时")) << run.out;
        EXPECT_EQ(ColumnOf(line, "固件-1.06.bin"), ColumnOf(head, "文件")) << run.out;
        EXPECT_EQ(ColumnOf(line, "QZ-Kite 1.05"), ColumnOf(head, "设备")) << run.out;
    }
    EXPECT_EQ(run.out.find("transfer-failed"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("/srv/firmware/"), std::string::npos) << "the file's name only";

    // The yield: one word and one precision, the long slot apart from its counts.
    const std::string long_slot = LineWith(run.out, kLongSlot + std::string("  0/1"));
    EXPECT_FALSE(long_slot.empty()) << run.out;
    EXPECT_EQ(ColumnOf(long_slot, "0/1"), ColumnOf(LineWith(run.out, "合计"), "1/3")) << run.out;
    EXPECT_NE(run.out.find("良率"), std::string::npos) << run.out;
    EXPECT_NE(LineWith(run.out, "合计").find("33.3%"), std::string::npos) << run.out;

    const FlashRun json = RunFlash({"log", "--log", journal_, "--json", "--slot", kLongSlot});
    ASSERT_EQ(Lines(json.out).size(), 1u) << json.out;
    const nlohmann::json record = nlohmann::json::parse(json.out);
    EXPECT_EQ(record["result"], "transfer-failed");
    EXPECT_EQ(record["file"], "/srv/firmware/固件-1.06.bin");
    const FlashRun csv = RunFlash({"log", "--log", journal_, "--csv", "--slot", kLongSlot});
    EXPECT_NE(csv.out.find(",/srv/firmware/固件-1.06.bin,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",transfer-failed,"), std::string::npos) << csv.out;
}

TEST_F(LogTable, TheSummaryLinesUpAndShowsResultsInWords) {
    const FlashRun run = RunFlash({"log", "--log", journal_, "--summary", "--utc"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string head = LineWith(run.out, "镜像 SHA-256");
    ASSERT_FALSE(head.empty()) << run.out;
    const std::string long_slot = LineWith(run.out, kLongSlot);
    const std::string com7 = LineWith(run.out, "line-3  COM7");
    EXPECT_EQ(ColumnOf(long_slot, "eeeeeeeeeeee"), ColumnOf(head, "镜像 SHA-256")) << run.out;
    EXPECT_EQ(ColumnOf(com7, "eeeeeeeeeeee"), ColumnOf(head, "镜像 SHA-256")) << run.out;
    EXPECT_EQ(ColumnOf(long_slot, "0/1"), ColumnOf(head, "升级成功/尝试")) << run.out;
    EXPECT_EQ(ColumnOf(com7, "1/2"), ColumnOf(head, "升级成功/尝试")) << run.out;
    EXPECT_NE(head.find("良率"), std::string::npos) << run.out;
    EXPECT_NE(com7.find("50.0%"), std::string::npos) << run.out;
    const std::string failures = LineWith(run.out, "次数");
    const std::string wrong_model = LineWith(run.out, "设备为 QZ-Heron");
    EXPECT_EQ(ColumnOf(wrong_model, "型号不符"), ColumnOf(failures, "结果")) << run.out;
    EXPECT_EQ(ColumnOf(wrong_model, "设备为"), ColumnOf(failures, "原因")) << run.out;
}

// A station whose slots are named by the hub's ports, stopped before any device came: its
// summary keeps each slot's name apart from its counts, under their heads.
TEST_F(GangFixture, TheStationsSummaryKeepsLongSlotNamesApartFromTheirCounts) {
    const DeviceFolders folders(Folder());
    const std::string slot =
        (folders.dev() / "serial/by-path" / "pci-0000:00:14.0-usb-0:2.1:1.0-port0").string();
    const std::string out = Folder() + "/station.out";
    std::vector<std::string> environment = folders.Environment();
    environment.push_back("QZ_TEST_OUT=" + out);
    FlashProcess station("/bin/bash",
                         {"-c", "exec \"$0\" \"$@\" >\"$QZ_TEST_OUT\"", FlashProgram(), "station",
                          "-p", slot, "-p", "COM150", "--model", "QZ-Kite", "--log",
                          Folder() + "/journal.jsonl", WriteFirmware("fw.bin", 3000)},
                         environment);
    ASSERT_TRUE(station.started());
    const auto output = [&] {
        const std::vector<uint8_t> bytes = ReadFile(out);
        return std::string(bytes.begin(), bytes.end());
    };
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (output().find("生产工位") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(output().find("生产工位：2 个槽位"), std::string::npos) << output();
    station.Signal(SIGINT);
    const FlashRun run = station.Finish(10s);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const std::string text = output();
    const std::string head = LineWith(text, "次数");
    ASSERT_FALSE(head.empty()) << text;
    EXPECT_EQ(head.rfind("槽位", 0), 0u) << "the slots' column: " << head;
    for (const std::string &name : {slot, std::string("COM150")}) {
        const std::string line = LineWith(text, name + "  ");
        ASSERT_EQ(line.rfind(name, 0), 0u) << name << "\n" << text;
        const size_t count = line.find_first_not_of(' ', name.size());
        EXPECT_EQ(Columns(line.substr(0, count)), ColumnOf(head, "次数")) << text;
    }
}

// On a terminal each port's progress line is redrawn in place: the bars line up below one
// another whatever the ports' names, a device path as well as a COM name.
TEST_F(GangFixture, TheProgressBarsLineUpWhateverThePortsNames) {
    devsim::DeviceOptions paced = Quiet();
    paced.baud = 115200; // about a second: the lines are drawn a few times
    AddDevice(paced);
    AddDevice(paced);
    const std::string by_path = ports_.ports() + "/com" + std::to_string(kFirstCom + 1);
    FlashProcess process = FlashProcess::OnTerminal({"upgrade", "-p", Com(0), "-p", by_path,
                                                     "--model", "QZ-Kite", "-b", "115200",
                                                     WriteFirmware("fw.bin", 10 * 1024)});
    ASSERT_TRUE(process.started());
    const FlashRun run = process.Finish();
    ASSERT_EQ(run.exit_code, 0) << run.out;
    // Each drawing clears a line and writes it: the two ports' lines of one drawing follow
    // each other.
    std::vector<std::string> drawn;
    for (size_t at = run.out.find("\x1b[2K"); at != std::string::npos;
         at = run.out.find("\x1b[2K", at + 1))
        drawn.push_back(run.out.substr(at + 4, run.out.find('\n', at) - at - 4));
    size_t frames = 0;
    for (size_t i = 0; i + 1 < drawn.size(); ++i) {
        const std::string &a = drawn[i], &b = drawn[i + 1];
        if (a.rfind(Com(0), 0) != 0 || b.rfind(by_path, 0) != 0 ||
            a.find(" [") == std::string::npos || b.find(" [") == std::string::npos)
            continue;
        ++frames;
        EXPECT_EQ(ColumnOf(a, " ["), ColumnOf(b, " [")) << a << "\n" << b;
    }
    EXPECT_GT(frames, 0u) << "no drawing with both bars:\n" << run.out;
}

// The station's board on a terminal: one line a slot, their states below one another
// whatever the slots' names.
TEST_F(GangFixture, TheStationsBoardLinesUpItsSlotsStates) {
    AddDevice(); // at COM101 from the start: upgraded once
    const std::string journal = Folder() + "/journal.jsonl";
    const std::string empty_slot = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:9.9:1.0-qz-test-port0";
    FlashProcess station = FlashProcess::OnTerminal(
        {"station", "-p", empty_slot, "-p", Com(0), "--model", "QZ-Kite", "--log", journal,
         WriteFirmware("fw.bin", 3000)});
    ASSERT_TRUE(station.started());
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (ReadFile(journal).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    station.Signal(SIGINT);
    const FlashRun run = station.Finish(10s);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    // The last drawing of each slot's line.
    const auto last = [&](const std::string &name) {
        const size_t at = run.out.rfind("\x1b[2K" + name);
        return at == std::string::npos ? std::string()
                                       : run.out.substr(at + 4, run.out.find('\n', at) - at - 4);
    };
    const std::string waiting = last(empty_slot), shown = last(Com(0));
    ASSERT_FALSE(waiting.empty() || shown.empty()) << run.out;
    EXPECT_EQ(ColumnOf(waiting, "等待设备"), ColumnOf(shown, "已结束")) << waiting << "\n" << shown;
}

} // namespace
} // namespace flash_test

// `qz-flash station --config FILE`, as a service starts the station: the options from the file,
// the command line over them, and a wrong entry named with its line before anything starts.
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <optional>
#include <ostream>
#include <thread>

namespace flash_test {
namespace {

using namespace std::chrono_literals;

// "{FILE}" is a good firmware file, "{DEV}" the device's COM name, "{FOLDER}" the test's
// folder, "{CONFIG}" the config file. The folder also holds a copy of the firmware named
// fw#2.bin.
std::string Filled(std::string text, const std::string &file, const std::string &device,
                   const std::string &folder, const std::string &config) {
    for (const auto &[key, value] : std::initializer_list<std::pair<const char *, std::string>>{
             {"{FILE}", file}, {"{DEV}", device}, {"{FOLDER}", folder}, {"{CONFIG}", config}})
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
            text.replace(at, std::string(key).size(), value);
    return text;
}

class StationConfig : public GangFixture {
protected:
    void SetUp() override {
        GangFixture::SetUp();
        file_ = WriteFirmware("firmware.bin", 3000);
        WriteFirmware("fw#2.bin", 3000);
        config_ = Folder() + "/station.toml";
    }

    std::string Fill(const std::string &text) const {
        return Filled(text, file_, Com(0), Folder(), config_);
    }
    void WriteConfig(const std::string &text) const {
        std::ofstream(config_, std::ios::binary) << Fill(text);
    }
    std::vector<std::string> Arguments(const std::vector<std::string> &words) const {
        std::vector<std::string> arguments;
        for (const std::string &word : words)
            arguments.push_back(Fill(word));
        return arguments;
    }

    // Runs the station until the device there from the start is upgraded and recorded in
    // `journal`, then stops it as systemd does; the one record.
    nlohmann::json UpgradeOnce(const std::vector<std::string> &words, const std::string &journal) {
        AddDevice();
        FlashProcess station(FlashProgram(), Arguments(words));
        EXPECT_TRUE(station.started());
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (ReadFile(journal).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        station.Signal(SIGTERM);
        const FlashRun run = station.Finish(10s);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_EQ(Device(0).Image(), Expected(file_, 1024));
        const std::vector<uint8_t> bytes = ReadFile(journal);
        const std::vector<std::string> records = Lines(std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(records.size(), 1u) << run.out << run.err;
        return records.empty() ? nlohmann::json() : nlohmann::json::parse(records.front());
    }

    std::string file_, config_;
};

struct WrongConfig {
    const char *name;
    std::optional<std::string> text;    // the file; none at all
    std::vector<std::string> arguments; // the command line
    const char *reason;                 // in the one line on stderr
};

// `text` (ASCII) as Windows' editors save "Unicode": UTF-16, little-endian, with or without
// its byte-order mark.
std::string Utf16(const std::string &text, bool mark) {
    std::string bytes = mark ? "\xFF\xFE" : "";
    for (const char c : text)
        bytes += std::string{c, '\0'};
    return bytes;
}

void PrintTo(const WrongConfig &row, std::ostream *out) {
    *out << row.name;
}

const std::vector<std::string> kStation = {"station", "--config", "{CONFIG}"};

const WrongConfig kWrong[] = {
    {"UnknownKey", "port = [\"{DEV}\"]\nmodel = \"QZ-Kite\"\nbogus = 3\nfile = \"{FILE}\"\n",
     kStation,
     "配置文件 {CONFIG} 第 3 行 bogus：未知的键（可用的键：port, model, block, file, format, "
     "flash-base, baud, fast, log, station, factory-db, json, http）"},
    {"RateNotANumber",
     "port = [\"{DEV}\"]\nmodel = \"QZ-Kite\"\n\n# the line's rate\nbaud = \"fast\"\n", kStation,
     "配置文件 {CONFIG} 第 5 行 baud：波特率无效"},
    {"RateNotANumberThoughTheCommandLineGivesOne",
     "port = [\"{DEV}\"]\nbaud = \"fast\"\n",
     {"station", "--config", "{CONFIG}", "-b", "9600", "--model", "QZ-Kite", "{FILE}"},
     "配置文件 {CONFIG} 第 2 行 baud：波特率无效"},
    {"UnknownModel", "model = \"QZ-Sparrow\"\n", kStation,
     "配置文件 {CONFIG} 第 1 行 model：未知的设备型号：QZ-Sparrow"},
    {"BlockSizeNotOffered", "port = [\"{DEV}\"]\nblock = 512\n", kStation,
     "配置文件 {CONFIG} 第 2 行 block：--block: 512 not in {1024,2048}"},
    {"FlagNeitherTrueNorFalse", "fast = maybe\n", kStation, "配置文件 {CONFIG} 第 1 行 fast："},
    {"TwoRatesForOne", "baud = [9600, 19200]\n", kStation, "配置文件 {CONFIG} 第 1 行 baud："},
    {"KeyGivenTwice", "model = \"QZ-Kite\"\nport = [\"{DEV}\"]\nmodel = \"QZ-Egret\"\n", kStation,
     "配置文件 {CONFIG} 第 3 行 model：重复的键"},
    {"Section", "model = \"QZ-Kite\"\n[station]\nport = [\"{DEV}\"]\n", kStation,
     "配置文件 {CONFIG} 第 2 行：配置文件不分节"},
    {"ArrayNeverClosed", "port = [\"{DEV}\",\nmodel = \"QZ-Kite\"\n", kStation,
     "配置文件 {CONFIG} 第 1 行 port：数组没有以 ] 结束"},
    {"NoFile", std::nullopt, kStation, "配置文件 {CONFIG} 无法读取：No such file or directory"},
    {"AHashInQuotesIsPartOfTheValue",
     "port = [\"{DEV}\"] # the slot\nmodel = \"QZ-Kite # the kite\"\n", kStation,
     "配置文件 {CONFIG} 第 2 行 model：未知的设备型号：QZ-Kite # the kite"},
    {"TextWithoutQuotes", "port = [\"{DEV}\"]\nmodel = QZ-Kite\n", kStation,
     "配置文件 {CONFIG} 第 2 行 model：无法识别的值（文本要加引号，开关写 true 或 false）"},
    {"ArrayOfArrays", "port = [[\"{DEV}\"]]\n", kStation,
     "配置文件 {CONFIG} 第 1 行 port：数组里只能有文本、数字或 true/false"},
    {"SavedAsGbk", "port = [\"{DEV}\"]\nmodel = \"QZ-Kite\"\nstation = \"\xCF\xDF 3\"\n", kStation,
     "配置文件 {CONFIG} 第 3 行：不是 UTF-8 编码的文本（是 GBK 等“ANSI”编码吗？）：请以 UTF-8 "
     "编码保存（记事本：“另存为”，编码选 UTF-8）"},
    {"SavedAsUtf16", Utf16("model = \"QZ-Kite\"\n", true), kStation,
     "配置文件 {CONFIG} 是 UTF-16 编码的文本：请以 UTF-8 编码保存"},
    {"SavedAsUtf16WithoutItsMark", Utf16("model = \"QZ-Kite\"\n", false), kStation,
     "配置文件 {CONFIG} 第 1 行：不是 UTF-8 编码的文本（是 UTF-16 吗？）"},
    {"ConfigOfAnotherCommand",
     "model = \"QZ-Kite\"\n",
     {"--config", "{CONFIG}", "list"},
     "--config 是 station 的选项"},
};

class WrongStationConfig : public StationConfig,
                           public ::testing::WithParamInterface<WrongConfig> {};

TEST_P(WrongStationConfig, IsNamedWithItsLineAndTheStationDoesNotStart) {
    const WrongConfig &c = GetParam();
    AddDevice();
    if (c.text)
        WriteConfig(*c.text);
    ExpectRefused(RunFlash(Arguments(c.arguments)), Fill(c.reason));
}

INSTANTIATE_TEST_SUITE_P(Files, WrongStationConfig, ::testing::ValuesIn(kWrong),
                         [](const ::testing::TestParamInfo<WrongConfig> &info) {
                             return std::string(info.param.name);
                         });

// A file as a line writes it: comments, an array over several lines, every kind of value.
const char kGoodConfig[] = R"(# The station of line 7.
port = [
    "{DEV}",   # the first slot
    "COM150",  # the second, which stays empty
]
model = "qz-kite"
baud = 115200
fast = true
station = "line-7"
log = "{FOLDER}/journal.jsonl"
file = "{FILE}"
)";

// The same as Windows' Notepad saves it: a byte-order mark, CR LF.
std::string AsNotepadSavesIt(const std::string &text) {
    std::string saved = "\xEF\xBB\xBF";
    for (const char c : text)
        saved += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return saved;
}

// Quotes keep a `#`, escapes mean what TOML says, a literal string keeps its backslashes.
const char kQuotedConfig[] = R"(port = ["{DEV}"]  # the slot
model = "QZ-Kite"
baud = 115200
station = "Line #3 \u7EBF\\A"
file = '{FOLDER}/fw#2.bin'
log = "{FOLDER}/line#3/journal.jsonl"
)";

struct GoodConfig {
    const char *name;
    std::string text; // the file
    std::vector<std::string> arguments;
    const char *station; // the record's
    const char *slot;
    const char *file = "{FILE}";
    const char *journal = "{FOLDER}/journal.jsonl";
};

void PrintTo(const GoodConfig &row, std::ostream *out) {
    *out << row.name;
}

const GoodConfig kGood[] = {
    {"FromTheFileAlone", kGoodConfig, kStation, "line-7", "{DEV}"},
    {"TheCommandLineOverTheFile",
     kGoodConfig,
     {"station", "--config", "{CONFIG}", "--station", "line-8", "-p", "{DEV}"},
     "line-8",
     "{DEV}"},
    {"AsNotepadSavesIt", AsNotepadSavesIt(kGoodConfig), kStation, "line-7", "{DEV}"},
    {"QuotedAsTomlHasIt", kQuotedConfig, kStation, "Line #3 \u7EBF\\A", "{DEV}",
     "{FOLDER}/fw#2.bin", "{FOLDER}/line#3/journal.jsonl"},
};

class GoodStationConfig : public StationConfig, public ::testing::WithParamInterface<GoodConfig> {};

TEST_P(GoodStationConfig, RunsTheStationAsTheFileAndTheCommandLineSay) {
    const GoodConfig &c = GetParam();
    WriteConfig(c.text);
    const nlohmann::json record = UpgradeOnce(c.arguments, Fill(c.journal));
    EXPECT_EQ(record["result"], "upgraded");
    EXPECT_EQ(record["station"], c.station);
    EXPECT_EQ(record["slot"], Fill(c.slot));
    EXPECT_EQ(record["model"], "QZ-Kite");
    EXPECT_EQ(record["baud"], 115200);
    EXPECT_EQ(record["file"], Fill(c.file));
}

INSTANTIATE_TEST_SUITE_P(Files, GoodStationConfig, ::testing::ValuesIn(kGood),
                         [](const ::testing::TestParamInfo<GoodConfig> &info) {
                             return std::string(info.param.name);
                         });

// The example the package installs, its settings uncommented (a '#' before a setting, "# "
// before prose), is a station: the slot, image and journal of the test's, no database and no
// page (whose port another program may hold).
TEST_F(StationConfig, TheInstalledExampleIsAStationOnceUncommented) {
    std::ifstream example(QZ_EXAMPLE_STATION_CONFIG);
    ASSERT_TRUE(example) << QZ_EXAMPLE_STATION_CONFIG;
    std::ofstream config(config_);
    size_t settings = 0;
    for (std::string line; std::getline(example, line);) {
        const bool setting =
            line.size() > 1 && line[0] == '#' && (line[1] != ' ' || line.compare(1, 2, "  ") == 0);
        settings += setting;
        config << (setting ? line.substr(1) : line) << "\n";
    }
    config.close();
    EXPECT_GE(settings, 8u) << "the example shows its settings";

    const std::string journal = Folder() + "/journal.jsonl";
    const nlohmann::json record =
        UpgradeOnce({"station", "--config", "{CONFIG}", "-p", "{DEV}", "--log", journal,
                     "--factory-db", "", "--http", "", "{FILE}"},
                    journal);
    EXPECT_EQ(record["result"], "upgraded");
    EXPECT_EQ(record["model"], "QZ-Kite");
    EXPECT_EQ(record["baud"], 115200);
    EXPECT_EQ(record["station"], "line-3");
}

} // namespace
} // namespace flash_test

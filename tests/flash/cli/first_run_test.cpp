// A first run that explains itself: the station's example config as the package installs it,
// a config that lacks what a station needs, and qz-flash with no command at all each say what
// to do, exit 2 and open no port.
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <fstream>
#include <ostream>

namespace flash_test {
namespace {

// Checks what the program says when it is started with too little. The fixture prepares a device,
// a good firmware file and a path for a config, so that what a test leaves out is the only thing
// wrong. The config tests write or name a config, run the station command and compare the list of
// missing keys. The last test needs none of this and runs the program bare.
class FirstRun : public GangFixture {
protected:
    void SetUp() override {
        GangFixture::SetUp();
        AddDevice(); // at COM101: it must hear nothing
        file_ = WriteFirmware("firmware.bin", 3000);
        config_ = Folder() + "/station.toml";
    }

    std::string file_, config_;
};

TEST_F(FirstRun, TheInstalledExampleNamesItsFileAndTheKeysToWriteThere) {
    // The journal path lies in the test's folder, so a run that got further than it should would
    // not touch the user's own records.
    const FlashRun run = RunFlash(
        {"station", "--config", QZ_EXAMPLE_STATION_CONFIG, "--log", Folder() + "/journal.jsonl"});
    ExpectRefused(run, std::string("配置文件 ") + QZ_EXAMPLE_STATION_CONFIG +
                           " 缺少 port、model 或 block、file：请编辑该文件");
    // The reader is sent to edit the config, so the message must use its keys and not the command
    // line's names for the same things.
    EXPECT_EQ(run.err.find("--port"), std::string::npos) << "the file's names: " << run.err;
    EXPECT_EQ(run.err.find("FILE"), std::string::npos) << run.err;
}

struct Lacking {
    const char *name;
    const char *config;             // "{DEV}" the device's port, "{FILE}" the firmware file
    std::vector<std::string> extra; // on the command line, over the file
    const char *missing;            // as the message names them
};

void PrintTo(const Lacking &row, std::ostream *out) {
    *out << row.name;
}

class ConfigLacking : public FirstRun, public ::testing::WithParamInterface<Lacking> {};

TEST_P(ConfigLacking, NamesTheKeysNeitherTheFileNorTheCommandLineGave) {
    const Lacking &c = GetParam();
    std::string text = c.config;
    // Each search starts again from the beginning until the key is gone. This ends because a value
    // does not contain its own key.
    for (const auto &[key, value] :
         {std::pair<std::string, std::string>{"{DEV}", Com(0)}, {"{FILE}", file_}})
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), value);
    // Closed at the end of the statement, before the program opens it.
    std::ofstream(config_) << text;
    std::vector<std::string> arguments = {"station", "--config", config_};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    // The words before the list and the colon after it pin down both ends, so naming one key too
    // many fails as well.
    ExpectRefused(RunFlash(arguments), "配置文件 " + config_ + " 缺少 " + c.missing + "：");
}

// Either model or block is enough: NoSlot gives only block, NoImage only model, and neither is
// told the other is missing. In the last row the port comes from the command line, so only file is
// left to name.
INSTANTIATE_TEST_SUITE_P(
    Configs, ConfigLacking,
    ::testing::Values(
        Lacking{"PortOnly", "port = [\"{DEV}\"]\n", {}, "model 或 block、file"},
        Lacking{"NoImage", "port = [\"{DEV}\"]\nmodel = \"QZ-Kite\"\n", {}, "file"},
        Lacking{"NoSlot", "block = 1024\nfile = \"{FILE}\"\n", {}, "port"},
        Lacking{"NoModelNorBlock", "port = [\"{DEV}\"]\nfile = \"{FILE}\"\n", {}, "model 或 block"},
        Lacking{"TheCommandLineGivesTheSlot", "model = \"QZ-Kite\"\n", {"-p", "COM101"}, "file"}),
    [](const ::testing::TestParamInfo<Lacking> &info) { return std::string(info.param.name); });

// With no config there are no keys to edit, so each run leaves out one thing and expects the
// option's name.
TEST_F(FirstRun, WithoutAConfigFileTheOptionsAreNamedAsBefore) {
    ExpectRefused(RunFlash({"station", "--model", "QZ-Kite", file_}), "--port is required");
    ExpectRefused(RunFlash({"station", "-p", Com(0), "--model", "QZ-Kite"}), "FILE is required");
    ExpectRefused(RunFlash({"station", "-p", Com(0), file_}), "需要 --model 或 --block 之一");
}

TEST(FlashAlone, ShowsTheCommandsAndWhereTheHelpIsAsAUsageError) {
    const FlashRun run = RunFlash({});
    EXPECT_EQ(run.exit_code, 2) << "no command is a usage error";
    EXPECT_TRUE(run.out.empty()) << run.out;
    // The line break and indent before the name, and the space after it, match an entry in the
    // command list but not a mention in running text.
    for (const char *command :
         {"list", "version", "upgrade", "verify", "log", "forward", "station"})
        EXPECT_NE(run.err.find(std::string("\n  ") + command + " "), std::string::npos)
            << command << "\n"
            << run.err;
    EXPECT_NE(run.err.find("qz-flash COMMAND --help\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("qz-flash --help\n"), std::string::npos) << run.err;
}

} // namespace
} // namespace flash_test

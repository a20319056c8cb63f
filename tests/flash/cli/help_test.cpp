// What `qz-flash --help` and each command's --help print: the command's own usage and the
// exit statuses, once.
#include "tests/flash/flash_process.h"

#include <gtest/gtest.h>

namespace flash_test {
namespace {

// Counts how often a text occurs in another, so the help tests can tell shown once from shown
// twice. Each test runs the real program with --help, for the program alone or for one command,
// and searches what it printed on stdout. The search moves on by one character after a match, so
// overlapping matches count: "aa" is found twice in "aaa".
size_t Occurrences(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class CommandHelp : public ::testing::TestWithParam<const char *> {};

TEST_P(CommandHelp, ShowsItsUsageAndTheExitStatusesOnce) {
    const std::string command = GetParam();
    std::vector<std::string> arguments = {"--help"};
    // The command goes before --help; with no command the program's own help is asked for.
    if (!command.empty())
        arguments.insert(arguments.begin(), command);
    const FlashRun run = RunFlash(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The trailing space keeps a longer name that merely begins with this one from matching.
    const std::string usage = "Usage: " + (command.empty() ? "qz-flash" : command) + " ";
    EXPECT_NE(run.out.find(usage), std::string::npos) << run.out;
    EXPECT_EQ(Occurrences(run.out, "Exit status:"), 1u) << run.out;
    EXPECT_EQ(Occurrences(run.out, "\n  143  "), 1u) << run.out;
    // Three line breaks in a row would be two empty lines.
    EXPECT_EQ(run.out.find("\n\n\n"), std::string::npos) << "a hidden option leaves a gap";
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandHelp,
                         ::testing::Values("", "list", "version", "upgrade", "verify", "log",
                                           "forward", "station"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // A test name cannot have an empty part, so the run without a command
                             // needs a word of its own.
                             return *info.param ? std::string(info.param) : std::string("none");
                         });

// Beyond what every build offers: slots by device path, and the factory database.
TEST(LinuxHelp, OffersDevicePathsAndTheFactoryDatabase) {
    const FlashRun station = RunFlash({"station", "--help"});
    EXPECT_NE(station.out.find("/dev/serial/by-path/"), std::string::npos) << station.out;
    EXPECT_NE(station.out.find("--factory-db"), std::string::npos) << station.out;
    const FlashRun top = RunFlash({"--help"});
    EXPECT_NE(top.out.find("\n  forward "), std::string::npos) << top.out;
}

} // namespace
} // namespace flash_test

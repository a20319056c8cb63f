// qz-flash's bash completion, as bash runs it: the completion sourced into a real bash with
// bash-completion's helpers, COMP_WORDS set as the shell sets them, and the completing
// function asked; what it offers comes from the real qz-flash and its port folder.
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <algorithm>
#include <fstream>
#include <ostream>

namespace flash_test {
namespace {

struct Completion {
    const char *name;
    std::vector<std::string> words;   // after the program; the last is the one completed
    std::vector<std::string> offered; // "{FOLDER}" is the test's folder
    std::vector<std::string> not_offered;
    bool exactly = false; // offered is all there is
};

void PrintTo(const Completion &row, std::ostream *out) {
    *out << row.name;
}

const Completion kCases[] = {
    {"Commands",
     {""},
     {"list", "version", "upgrade", "verify", "log", "forward", "station"},
     {},
     true},
    {"ACommandByItsStart", {"st"}, {"station"}, {}, true},
    {"TheCommandsOptions",
     {"station", "--"},
     {"--port", "--model", "--block", "--baud", "--config", "--json"},
     {"--deadline", "--fail-fast", "--help-all"}},
    {"OptionsAfterAnOptionsValue",
     {"upgrade", "-p", "COM101", "--fa"},
     {"--fast", "--fail-fast", "--factory-db"},
     {},
     true},
    {"ModelsInAnyCase", {"upgrade", "--model", "qz-k"}, {"QZ-Kite"}, {}, true},
    {"ModelsByTheirStart", {"verify", "--model", "QZ-Ot"}, {"QZ-Otter", "QZ-Otter2"}, {}, true},
    {"BlockSizes", {"upgrade", "--block", ""}, {"1024", "2048"}, {}, true},
    {"PortsThatListShows", {"upgrade", "-p", "COM10"}, {"COM101"}, {}, true},
    {"SlotsThatListShows", {"station", "--port", "COM1"}, {"COM101"}, {}},
    {"Rates", {"version", "-p", "COM101", "-b", "1152"}, {"115200"}, {}, true},
    {"ResultKeys", {"log", "--result", "tr"}, {"transfer-failed"}, {}, true},
    {"TheImage",
     {"upgrade", "--model", "QZ-Kite", "{FOLDER}/fi"},
     {"{FOLDER}/firmware.bin"},
     {},
     true},
    {"TheConfigFile", {"station", "--config", "{FOLDER}/st"}, {"{FOLDER}/station.toml"}, {}, true},
    {"NothingForAName", {"upgrade", "--station", ""}, {}, {}, true},
};

class BashCompletion : public GangFixture, public ::testing::WithParamInterface<Completion> {
protected:
    std::string Fill(std::string word) const {
        if (const size_t at = word.find("{FOLDER}"); at != std::string::npos)
            word.replace(at, 8, Folder());
        return word;
    }
};

TEST_P(BashCompletion, OffersWhatTheProgramTakes) {
    const Completion &c = GetParam();
    AddDevice(); // COM101, in the port folder that `qz-flash list` reads
    WriteFirmware("firmware.bin", 1000);
    std::ofstream(Folder() + "/station.toml") << "model = \"QZ-Kite\"\n";

    // bash -c SCRIPT NAME COMPLETION PROGRAM WORDS...: the words go to COMP_WORDS unsplit.
    const std::string script = R"(
        source /usr/share/bash-completion/bash_completion
        source "$1"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}
        function=$(complete -p qz-flash | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
        "$function" qz-flash "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf '%s\n' "${COMPREPLY[@]}"
    )";
    std::vector<std::string> arguments = {"-c", script, "bash", QZ_BASH_COMPLETION, FlashProgram()};
    for (const std::string &word : c.words)
        arguments.push_back(Fill(word));
    const FlashRun run = FlashProcess("/bin/bash", arguments).Finish();
    ASSERT_EQ(run.exit_code, 0) << run.err;

    std::vector<std::string> offered;
    for (const std::string &line : Lines(run.out))
        if (!line.empty())
            offered.push_back(line);
    for (const std::string &word : c.offered)
        EXPECT_NE(std::find(offered.begin(), offered.end(), Fill(word)), offered.end())
            << Fill(word) << " not offered: " << run.out << run.err;
    for (const std::string &word : c.not_offered)
        EXPECT_EQ(std::find(offered.begin(), offered.end(), word), offered.end()) << word;
    if (c.exactly) {
        EXPECT_EQ(offered.size(), c.offered.size()) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, BashCompletion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Completion> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace flash_test

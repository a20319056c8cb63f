// What qz-flash prints where no terminal reads it: whole lines with no carriage return,
// backspace or escape code; JSON Lines that each parse; a summary whose retry command
// retries just the failed ports.
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace flash_test {
namespace {

// Runs the flashing program as a child process against simulated devices and checks the text it
// writes, its exit status and what the devices end up holding. GangOutput sets up three ports, the
// last of which fails verification, so one run shows success and failure together; its tests read
// that outcome as plain text, as JSON Lines and as a retry command. The retry command is cut out
// of stdout and handed to a shell once the device's fault is cleared. The other tests add their
// own devices, since they need a terminal, a pipe without a reader or an awkward file name.
constexpr size_t kImageLength = 10 * 1024 - 1; // ten blocks: a line at every one of 10 %

// The faulty device must stay last: the tests rely on Com(0) and Com(1) ending with 0 and Com(2)
// with 6, a mixed result for which the whole run exits with 8.
class GangOutput : public GangFixture {
protected:
    // Two devices that take the image and one that stores block 2 wrongly.
    void SetUp() override {
        GangFixture::SetUp();
        file_ = WriteFirmware("firmware.bin", kImageLength);
        AddDevice();
        AddDevice();
        devsim::DeviceOptions miswriting = Quiet();
        miswriting.faults.miswrite_blocks = {2};
        AddDevice(miswriting);
    }

    // Options in `extra` go in front of the file, which stays the last word: {"--json"} gives "...
    // -b 115200 --json" and then the path.
    std::vector<std::string> Arguments(std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments = {"upgrade", "-p",      Com(0),    "-p", Com(1),  "-p",
                                              Com(2),    "--model", "qz-kite", "-b", "115200"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(file_);
        return arguments;
    }

    std::string file_;
};

// Looks for these three bytes alone, so newlines and the UTF-8 bytes of the Chinese text pass.
bool HasControlBytes(const std::string &text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return c == '\r' || c == '\b' || c == '\x1b'; });
}

TEST_F(GangOutput, ElsewhereThanOnATerminalIsWholeLinesWithNoControlBytes) {
    const FlashRun run = RunFlash(Arguments());
    EXPECT_EQ(run.exit_code, 8) << run.out << run.err;
    EXPECT_FALSE(HasControlBytes(run.out)) << run.out;
    EXPECT_FALSE(HasControlBytes(run.err)) << run.err;
    // back() on an empty string is undefined, so an empty output has to end the test here.
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');

    const std::vector<std::string> lines = Lines(run.out);
    for (int percent = 10; percent <= 100; percent += 10) {
        // The colon before the number and the percent sign after it keep the steps apart: the
        // prefix for 10 % does not match the line for 100 %. rfind(step, 0) == 0 accepts a match
        // at the start of a line only.
        const std::string step = Com(0) + "：" + std::to_string(percent) + "%，";
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string &l) { return l.rfind(step, 0) == 0; }),
                  1)
            << step << " once\n"
            << run.out;
    }
    EXPECT_NE(run.out.find(Com(0) + "：数据发送完毕，校验固件\n"), std::string::npos);
    EXPECT_NE(run.out.find(Com(2) + "：校验失败（退出码 6）："), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n端口"), std::string::npos) << "the summary table";
    EXPECT_NE(run.out.find("3 个端口：2 个升级成功，1 个未成功（退出码 8）"), std::string::npos)
        << run.out;
}

// The search resumes one character past each match, so overlapping matches would count too. The
// escape sequences counted below cannot overlap, as each has its ESC byte only at the front.
size_t Count(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class TerminalOutput : public GangFixture {};

TEST_F(TerminalOutput, EachPortHasOneLineRedrawnInPlaceAtMostTenTimesASecond) {
    const std::string file = WriteFirmware("firmware.bin", 40 * 1024);
    devsim::DeviceOptions paced = Quiet();
    // At ten line bits a byte, 40 * 1024 bytes take 409600 / 115200 = 3.56 s, and the framing adds
    // the rest. Without this pace the run could end before enough redraws had happened to count.
    paced.baud = 115200; // about 3.7 s
    AddDevice(paced);
    AddDevice(paced);
    // The clock starts before the process does and stops after it has ended, so `seconds` is no
    // shorter than the time spent drawing, and the upper limit on redraws can only come out too
    // generous.
    const auto start = std::chrono::steady_clock::now();
    FlashProcess process = FlashProcess::OnTerminal(
        {"upgrade", "-p", Com(0), "-p", Com(1), "--model", "QZ-Kite", "-b", "115200", file});
    ASSERT_TRUE(process.started());
    const FlashRun run = process.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(run.exit_code, 0) << run.out;
    // Each redraw goes up the board's two lines and clears each before writing it.
    const size_t redraws = Count(run.out, "\x1b[2A");
    EXPECT_GE(redraws, 10u) << "the lines move with the blocks";
    // The cast drops the fraction: a run of 3.78 s gives 37, and with the 2 added 39 redraws are
    // allowed.
    EXPECT_LE(redraws, static_cast<size_t>(seconds * 10) + 2) << "at most ten a second";
    // The first drawing clears its two lines without going up, hence the + 1: 30 redraws mean 62
    // clears.
    EXPECT_EQ(Count(run.out, "\x1b[2K"), 2 * (redraws + 1));
    EXPECT_NE(run.out.find(Com(0) + "     [####"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 个端口：2 个升级成功（退出码 0）"), std::string::npos) << run.out;
}

TEST_F(GangOutput, EveryJsonLineParsesAndTellsEachPortsEnd) {
    const FlashRun run = RunFlash(Arguments({"--json"}));
    EXPECT_EQ(run.exit_code, 8) << run.err;
    EXPECT_FALSE(HasControlBytes(run.err)) << "people's text, on stderr";
    std::vector<nlohmann::json> records;
    for (const std::string &line : Lines(run.out)) {
        try {
            records.push_back(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception &error) {
            // A bad line is reported and left out of `records` without ending the test, so one run
            // shows all the lines that fail to parse.
            ADD_FAILURE() << error.what() << ": " << line;
        }
    }
    ASSERT_FALSE(records.empty());
    std::map<std::string, int> results;
    int starts = 0;
    for (const nlohmann::json &record : records) {
        // operator[] on a const json object requires the key to exist, so its presence is checked
        // before the reads below.
        ASSERT_TRUE(record.contains("event")) << record;
        if (record["event"] == "start")
            ++starts;
        if (record["event"] == "result")
            results[record["port"]] = record["exit"];
    }
    EXPECT_EQ(starts, 3);
    // Comparing whole maps also fails when a port has no result or when a port outside the gang
    // has one.
    EXPECT_EQ(results, (std::map<std::string, int>{{Com(0), 0}, {Com(1), 0}, {Com(2), 6}}));
    const nlohmann::json &summary = records.back();
    EXPECT_EQ(summary["event"], "summary");
    EXPECT_EQ(summary["exit"], 8);
    EXPECT_EQ(summary["upgraded"], 2);
    ASSERT_TRUE(summary["retry"].is_string());
}

TEST_F(GangOutput, TheRetryCommandRetriesJustTheFailedPorts) {
    const FlashRun run = RunFlash(Arguments());
    ASSERT_EQ(run.exit_code, 8) << run.out;
    const std::string prefix = "重试失败的端口：";
    const size_t at = run.out.find(prefix);
    ASSERT_NE(at, std::string::npos) << run.out;
    // The command reaches from the end of the prefix to the end of that line; front() drops
    // whatever is printed after it.
    const std::string retry = Lines(run.out.substr(at + prefix.size())).front();
    EXPECT_EQ(retry.find(Com(0)), std::string::npos) << retry;
    EXPECT_EQ(retry.find(Com(1)), std::string::npos) << retry;

    // The fixture is mended and the retry run as a user would paste it.
    Device(2).SetFaults(devsim::FaultOptions{});
    // Taken after the first run has ended, so a good frame sent by the retry to this already
    // upgraded port would raise the count.
    const uint64_t frames_before = Device(0).GetCounters().good_frames;
    // Going through a shell puts the command's quoting to the test along with its words.
    FlashProcess shell("/bin/sh", {"-c", retry});
    const FlashRun retried = shell.Finish();
    EXPECT_EQ(retried.exit_code, 0) << retried.out << retried.err;
    EXPECT_EQ(Device(2).Image(), Expected(file_, 1024));
    EXPECT_EQ(Device(0).GetCounters().good_frames, frames_before) << "upgraded ports rest";
}

// stdout is a pipe whose reader has gone (`qz-flash ... | head -c 1` once head is done):
// the upgrade runs to its end all the same, and its status says how it went.
TEST_F(GangFixture, AClosedOutputNeverStopsAnUpgrade) {
    const std::string file = WriteFirmware("firmware.bin", kImageLength);
    AddDevice();
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // Closed before the spawn so that the child inherits no reading end either. With one still
    // open, writes would go into the pipe's buffer and succeed, and the case would not arise.
    close(pipe_ends[0]); // nobody reads
    const int null = open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, null, STDERR_FILENO);
    // `argv` points into these strings, so they must stay alive and unchanged until posix_spawn
    // has returned.
    std::vector<std::string> words = {FlashProgram(), "upgrade", "-p", Com(0), "--model",
                                      "QZ-Kite", file};
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, FlashProgram(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    close(null);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    // Writing to a pipe without a reader raises SIGPIPE, whose default action kills the process;
    // such a death would show here as an end by signal.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Device(0).Image(), Expected(file, 1024));
    EXPECT_TRUE(ToldToRun(0));
    EXPECT_EQ(Device(0).GetCounters().run, 1u);
}

// A file named like an option is passed after "--", in the run and in its retry command.
TEST_F(GangFixture, TheRetryCommandKeepsAFileNamedLikeAnOption) {
    WriteFirmware("-fw.bin", kImageLength);
    devsim::DeviceOptions miswriting = Quiet();
    miswriting.faults.miswrite_blocks = {2};
    AddDevice(miswriting);
    // The relative name -fw.bin resolves only inside this folder, so the first run and the retry
    // both need the cd; && keeps the program from running elsewhere if cd fails.
    const std::string in_folder = "cd '" + Folder() + "' && ";
    FlashProcess first("/bin/sh", {"-c", in_folder + FlashProgram() + " upgrade -p " + Com(0) +
                                             " --model QZ-Kite -- -fw.bin"});
    const FlashRun run = first.Finish();
    // With a single port the run's status is that port's own 6, not the 8 of a gang with mixed
    // results.
    ASSERT_EQ(run.exit_code, 6) << run.out << run.err;
    const std::string prefix = "重试失败的端口：";
    const size_t at = run.out.find(prefix);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string retry = Lines(run.out.substr(at + prefix.size())).front();
    EXPECT_NE(retry.find(" -- -fw.bin"), std::string::npos) << retry;

    Device(0).SetFaults(devsim::FaultOptions{});
    FlashProcess again("/bin/sh", {"-c", in_folder + retry});
    const FlashRun retried = again.Finish();
    EXPECT_EQ(retried.exit_code, 0) << retried.out << retried.err;
    EXPECT_EQ(Device(0).Image(), Expected(Folder() + "/-fw.bin", 1024));
}

} // namespace
} // namespace flash_test

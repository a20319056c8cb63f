// The record of every attempt as a user meets it: qz-flash upgrade --log against simulated
// devices leaves one whole record a port, a journal that cannot be written is refused before
// any port is opened, a kill -9 keeps every finished record, and qz-flash log shows them.
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace flash_test {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, because ReadFile then yields no bytes.
// The polling loop in the kill test depends on this while the journal does not exist yet.
std::string ReadText(const std::string &path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class JournalRun : public GangFixture {
protected:
    // The path lies in a subfolder that the tests leave to the program to create; only the
    // file-size test makes it beforehand, because it fills the journal itself.
    std::string Journal() const { return Folder() + "/records/attempts.jsonl"; }
};

TEST_F(JournalRun, AnUpgradeLeavesOneWholeRecordWithTheFilesDigest) {
    // 3089 bytes are three blocks of 1024 and a tail of 17, so a recorded size rounded up to whole
    // blocks (4096) would fail the size checks below.
    const std::string file = WriteFirmware("firmware.bin", 3 * 1024 + 17);
    AddDevice();

    const FlashRun run = RunFlash({"upgrade", "-p", Com(0), "--model", "qz-kite", "--fast",
                                   "--json", "--log", Journal(), "--station", "line-3", file});

    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string text = ReadText(Journal());
    // Both assertions must come before the parse: back() on an empty text and front() on an empty
    // list are undefined, so an absent record has to stop the test here.
    ASSERT_EQ(Lines(text).size(), 1u) << text;
    ASSERT_EQ(text.back(), '\n');
    const nlohmann::json record = nlohmann::json::parse(Lines(text).front());
    // The digest comes from the sha256sum tool, independently of the program's own hashing. A tool
    // that fails gives an empty string, which the length check catches before anything is compared
    // with it.
    const std::string digest = Sha256Sum(file);
    ASSERT_EQ(digest.size(), 64u);
    EXPECT_EQ(record["file_sha256"], digest);
    EXPECT_EQ(record["file_size"], 3 * 1024 + 17);
    EXPECT_EQ(record["file"], file);
    EXPECT_EQ(record["result"], "upgraded");
    EXPECT_EQ(record["exit"], 0);
    EXPECT_EQ(record["slot"], Com(0));
    EXPECT_EQ(record["port"], Com(0));
    EXPECT_EQ(record["station"], "line-3");
    EXPECT_EQ(record["model"], "qz-kite") << "as --model named it";
    EXPECT_EQ(record["block_size"], 1024);
    EXPECT_EQ(record["baud"], 19200);
    EXPECT_TRUE(record["device_version"].is_null());
    EXPECT_EQ(record["tool_version"], "2.0.0.4");
    EXPECT_EQ(record["attempt"].get<std::string>().size(), 36u);
    // The times are compared as text. That works because they have a fixed width with the largest
    // unit first, as in 2026-12-01T08:00:00.000Z, which is the 24 characters checked next.
    EXPECT_LT(record["started"].get<std::string>(), record["ended"].get<std::string>());
    EXPECT_EQ(record["started"].get<std::string>().size(), 24u) << record["started"];

    // The JSON result names the same image.
    const nlohmann::json result = ResultEvent(run.out, Com(0));
    // ResultEvent returns a JSON null when the output holds no result for this port, so this has
    // to stop the test before the fields are read.
    ASSERT_FALSE(result.is_null()) << run.out;
    EXPECT_EQ(result["file_sha256"], digest);
    EXPECT_EQ(result["file_size"], 3 * 1024 + 17);
    EXPECT_EQ(result["file_crc16"], record["file_crc16"]);
    EXPECT_EQ(result["file"], file);
    EXPECT_EQ(result["tool_version"], "2.0.0.4");
}

TEST_F(JournalRun, AFailedPortIsRecordedWithItsResultAndReason) {
    const std::string file = WriteFirmware("firmware.bin", 2 * 1024);
    // No device was added, so nothing is linked under the name Com(0) gives and opening it fails.
    const FlashRun run = RunFlash({"upgrade", "-p", Com(0), "--block", "1024", "--log",
                                   Journal(), "--station", "line-3", file}); // no COM101

    ASSERT_EQ(run.exit_code, 3) << run.out << run.err;
    const std::vector<std::string> lines = Lines(ReadText(Journal()));
    ASSERT_EQ(lines.size(), 1u);
    const nlohmann::json record = nlohmann::json::parse(lines.front());
    EXPECT_EQ(record["result"], "port-unavailable");
    EXPECT_EQ(record["exit"], 3);
    // This check gives the next one its meaning: an empty reason would be found in any output.
    EXPECT_FALSE(record["reason"].get<std::string>().empty());
    EXPECT_NE(run.out.find(record["reason"].get<std::string>()), std::string::npos)
        << "the reason shown";
    EXPECT_NE(run.out.find("--log " + Journal() + " --station line-3"), std::string::npos)
        << "the retry goes on the same record\n"
        << run.out;
}

TEST_F(JournalRun, AJournalThatCannotBeWrittenIsRefusedBeforeAnyPortIsOpened) {
    const std::string file = WriteFirmware("firmware.bin", 2 * 1024);
    AddDevice();
    const std::string unwritable = file + "/attempts.jsonl"; // below a file: even root fails

    const FlashRun run = RunFlash(
        {"upgrade", "-p", Com(0), "--model", "QZ-Kite", "--log", unwritable, file});

    EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(unwritable), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Not a directory"), std::string::npos) << "the system's reason";
    // One newline means one line of error, without a usage text or a second message after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // A frame sent just before the program ended could still be on its way to the simulated
    // device. Reading the counter without this pause could miss it and pass wrongly.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Device(0).GetCounters().good_frames, 0u) << "no port opened";
}

TEST_F(JournalRun, ARecordThatCannotBeWrittenAfterTheRunDoesNotEndAsASuccess) {
    const std::string file = WriteFirmware("firmware.bin", 2 * 1024);
    AddDevice();
    std::filesystem::create_directories(Folder() + "/records");
    // 1023 spaces and the newline make 1024 bytes, exactly the limit set below, so the first byte
    // appended is already one too many. The temporary stream is closed at the end of the
    // statement, before the program starts.
    std::ofstream(Journal()) << std::string(1023, ' ') << "\n"; // two 512-byte blocks
    // The journal opens, but the file may not grow past its two blocks: the append fails.
    const std::string command =
        "ulimit -f 2; trap '' XFSZ; exec \"$0\" upgrade -p " + Com(0) +
        " --model QZ-Kite --fast --log \"$1\" \"$2\"";
    // The arguments after the command string become $0, $1 and $2, so the paths need no quoting
    // inside it. An ignored signal stays ignored across exec, so the write past the limit returns
    // an error instead of killing the process with SIGXFSZ. Because exec replaces the shell, the
    // exit status read by Finish is that of qz-flash itself.
    FlashProcess process("/bin/sh", {"-c", command, FlashProgram(), Journal(), file});
    const FlashRun run = process.Finish();

    // This waits up to ten seconds for CMD_RUN, which the device may take only after the program
    // has ended. The run counter on the next line is read without waiting, so the order matters.
    EXPECT_TRUE(ToldToRun(0)) << "the device was upgraded";
    EXPECT_EQ(Device(0).GetCounters().run, 1u);
    EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(Journal()), std::string::npos) << run.err;
    // The record itself is not lost with the process: its line is on stderr.
    const std::vector<std::string> said = Lines(run.err);
    // Stderr also carries the error message, so the record is picked out as the first line that
    // starts with a brace. rfind with position 0 looks at the start of the line only.
    const auto line = std::find_if(said.begin(), said.end(),
                                   [](const std::string &l) { return l.rfind("{", 0) == 0; });
    ASSERT_NE(line, said.end()) << run.err;
    const nlohmann::json record = nlohmann::json::parse(*line, nullptr, false);
    EXPECT_EQ(record.value("slot", ""), Com(0)) << *line;
    EXPECT_EQ(record.value("result", ""), "upgraded") << *line;
}

// The wall clock steps back an hour mid-way (an NTP correction, a clock set by hand): the
// record's times are the wall clock's at the start and at the end, its seconds the monotonic
// clock's. libfaketime moves the wall clock of the qz-flash process alone.
TEST_F(JournalRun, AClockStepMidwayMovesTheTimesButNotTheSeconds) {
    const std::string faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
    // The library's path is fixed to one x86-64 Linux layout; where it is absent the test is
    // skipped instead of failing.
    if (!std::filesystem::exists(faketime))
        GTEST_SKIP() << "libfaketime is not installed (scripts/setup.sh installs it)";
    const std::string file = WriteFirmware("firmware.bin", 6 * 1024);
    devsim::DeviceOptions paced = Quiet();
    // At ten bits a byte, 19200 baud carries 1920 bytes a second, so a block of 1024 takes about
    // 0.53 s and the six blocks more than 3 s. That leaves time to step the clock midway and
    // explains the lower bound on the seconds at the end.
    paced.baud = 19200; // about half a second a block
    AddDevice(paced);
    const std::string clock = Folder() + "/clock";
    // The offset is kept in a file, not in a variable, because the environment of a running
    // process cannot be changed from outside. It starts at zero, so the start time is the true
    // one.
    std::ofstream(clock) << "+0\n";

    // Without caching, libfaketime reads the offset file at each clock call, so the step takes
    // effect at once. Leaving the monotonic clock alone is what lets the test tell the two clocks
    // apart.
    std::vector<std::string> environment = {"LD_PRELOAD=" + faketime,
                                            "FAKETIME_TIMESTAMP_FILE=" + clock,
                                            "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1"};
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer wants its runtime first among the libraries; libfaketime comes first
    // here and wraps only the clock calls, which the sanitizer does not.
    const char *asan = std::getenv("ASAN_OPTIONS");
    // The caller's own sanitizer options are kept in front. getenv returns null for an unset
    // variable, and a std::string must not be built from null.
    environment.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "") +
                          ":verify_asan_link_order=0");
#endif
    FlashProcess process(FlashProgram(),
                         {"upgrade", "-p", Com(0), "--model", "QZ-Kite", "--log", Journal(), file},
                         environment);
    // The step has to fall between the two readings of the wall clock. Made too early or too late,
    // it would shift both times or neither, and the end would again come after the start.
    ASSERT_TRUE(Device(0).WaitForCommandCount(3, 10s)) << "blocks on their way";
    std::ofstream(clock) << "-1h\n";
    const FlashRun run = process.Finish();
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    const std::vector<std::string> lines = Lines(ReadText(Journal()));
    ASSERT_EQ(lines.size(), 1u);
    const nlohmann::json record = nlohmann::json::parse(lines.front());
    // A run of three seconds that starts at 12:00:00 ends at 11:00:03 by the stepped clock, so the
    // start is the greater text.
    EXPECT_GT(record["started"].get<std::string>(), record["ended"].get<std::string>())
        << "the clock was an hour later at the start than at the end";
    // Seconds taken as the difference of the two times would be near 3 - 3600 = -3597 and fail
    // this bound.
    EXPECT_GT(record["seconds"].get<double>(), 1.0);
    EXPECT_LT(record["seconds"].get<double>(), 60.0) << "how long it took, by the monotonic clock";
}

TEST_F(JournalRun, KillNineKeepsTheRecordOfTheAttemptThatFinished) {
    const std::string file = WriteFirmware("firmware.bin", 2 * 1024);
    AddDevice();
    devsim::DeviceOptions hung = Quiet();
    // The second device falls silent after its first frame, which keeps its attempt, and so the
    // whole process, running while the first port finishes and is recorded.
    hung.faults.silent_after_frames = 1;
    AddDevice(hung);

    FlashProcess process(FlashProgram(), {"upgrade", "-p", Com(0), "-p", Com(1), "--model",
                                          "QZ-Kite", "--fast", "--log", Journal(), file});
    ASSERT_TRUE(process.started());
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    std::string text;
    // The newline is the last byte of a record, so finding one means the first record is complete.
    // Polling every 5 ms lets the kill follow soon after, while the second port is still waiting.
    // If the time runs out the loop just ends, and the line count below reports the failure.
    while (std::chrono::steady_clock::now() < give_up &&
           (text = ReadText(Journal())).find('\n') == std::string::npos)
        std::this_thread::sleep_for(5ms);
    // SIGKILL cannot be caught, so the program gets no chance to flush or tidy up. What the
    // journal holds afterwards had already been handed to the system.
    process.Signal(SIGKILL);
    const FlashRun run = process.Finish();
    EXPECT_EQ(run.exit_code, -1) << "killed, not ended";

    const std::vector<std::string> lines = Lines(ReadText(Journal()));
    ASSERT_EQ(lines.size(), 1u) << ReadText(Journal());
    const nlohmann::json record = nlohmann::json::parse(lines.front(), nullptr, false);
    // With exceptions off, parse marks a torn line as discarded, and the test fails here with the
    // line's text.
    ASSERT_FALSE(record.is_discarded()) << lines.front();
    EXPECT_EQ(record["slot"], Com(0));
    EXPECT_EQ(record["result"], "upgraded");
    EXPECT_EQ(ReadText(Journal()).back(), '\n');
}

TEST_F(JournalRun, AVerifyIsRecordedAsACheckNotAnUpgrade) {
    const std::string file = WriteFirmware("firmware.bin", 2 * 1024);
    AddDevice();
    // The device must hold the image before it can be verified. This upgrade runs without --log,
    // so the named journal receives the verify's record alone.
    ASSERT_EQ(RunFlash({"upgrade", "-p", Com(0), "--model", "QZ-Kite", "--fast", file}).exit_code,
              0);

    const FlashRun run =
        RunFlash({"verify", "-p", Com(0), "--model", "QZ-Kite", "--log", Journal(), file});

    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::vector<std::string> lines = Lines(ReadText(Journal()));
    ASSERT_EQ(lines.size(), 1u);
    const nlohmann::json record = nlohmann::json::parse(lines.front());
    EXPECT_EQ(record["result"], "verified");
    EXPECT_EQ(record["exit"], 0);
    EXPECT_EQ(record["file_sha256"], Sha256Sum(file));
}

// A journal written by hand: what `log` reads, filters and shows.
class LogCommand : public GangFixture {
protected:
    void SetUp() override {
        GangFixture::SetUp();
        journal_ = Folder() + "/attempts.jsonl";
        // The journal holds three whole records and a fourth cut off without its newline, as an
        // interrupted write leaves it. The records differ by slot, day and result so that each
        // filter can separate them, and a2's reason contains quotes for the CSV test. The stream
        // closes when SetUp returns, before any test runs the command.
        std::ofstream out(journal_, std::ios::binary);
        out << Line("a1", "2026-11-30T23:59:59.000Z", "COM7", "upgraded", 0, "固件程序升级成功！")
            << Line("a2", "2026-12-01T08:00:00.000Z", "COM8", "transfer-failed", 5,
                    "第20块数据发送失败，\"设备\"无应答！")
            << Line("a3", "2026-12-01T09:00:00.000Z", "COM7", "upgraded", 0, "成功")
            << "{\"attempt\": \"torn";
    }

    static std::string Line(const std::string &id, const std::string &started,
                            const std::string &slot, const std::string &result, int exit,
                            const std::string &reason) {
        // Some values are chosen for what the views make of them: 9.84 seconds must appear as 9.8
        // in the table, and the null version is a field without a value.
        nlohmann::json record{{"attempt", id}, {"started", started},  {"slot", slot},
                              {"port", slot},  {"result", result},    {"exit", exit},
                              {"reason", reason}, {"seconds", 9.84}, {"file", "fw.bin"},
                              {"model", "QZ-Kite"}, {"device_version", nullptr}};
        return record.dump() + "\n";
    }

    std::vector<std::string> Ids(const std::string &json_lines) {
        std::vector<std::string> ids;
        for (const std::string &line : Lines(json_lines))
            ids.push_back(nlohmann::json::parse(line)["attempt"]);
        return ids;
    }

    std::string journal_;
};

TEST_F(LogCommand, TheTableShowsEveryRecordAndTheYield) {
    // With --utc the expected times hold whatever time zone the test machine is set to.
    const FlashRun run = RunFlash({"log", "--log", journal_, "--utc"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char *text : {"2026-11-30 23:59:59", "COM8", "传输失败", "9.8 秒",
                             "第20块数据发送失败", "fw.bin", "QZ-Kite"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    const std::vector<std::string> lines = Lines(run.out);
    // Both texts must stand on the same line. Searching the whole output would accept a 2/2 that
    // belongs to another slot.
    const auto has_line = [&](const std::string &a, const std::string &b) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
            return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
        });
    };
    // COM7 has two upgrades in two attempts and COM8 none in one, which makes 2/3 in total. The
    // torn fourth line counts in neither number.
    EXPECT_TRUE(has_line("  COM7", "2/2")) << run.out;
    EXPECT_TRUE(has_line("  COM8", "0/1")) << run.out;
    EXPECT_TRUE(has_line("合计", "2/3")) << run.out;
    // The torn line is reported on stderr with its file and line number, yet the command still
    // exits with 0 and shows the other records.
    EXPECT_NE(run.err.find(journal_ + " 第 4 行"), std::string::npos) << run.err;
}

TEST_F(LogCommand, JsonGivesTheRecordsAsLinesAndTheFiltersNarrowThem) {
    struct Case {
        std::vector<std::string> filter;
        std::vector<std::string> ids;
    };
    // The time with an offset is the same instant as the case before it: 16:30 at +08:00 is 08:30
    // UTC, which drops a2 at 08:00 and keeps a3 at 09:00. Slots match without regard to case,
    // filters given together must all hold, and a filter that matches nothing is still a success.
    const std::vector<Case> cases = {
        {{}, {"a1", "a2", "a3"}},
        {{"--since", "2026-12-01"}, {"a2", "a3"}},
        {{"--since", "2026-12-01T08:30:00Z"}, {"a3"}},
        {{"--since", "2026-12-01T16:30:00+08:00"}, {"a3"}},
        {{"--slot", "com7"}, {"a1", "a3"}},
        {{"--result", "transfer-failed"}, {"a2"}},
        {{"--slot", "COM7", "--result", "transfer-failed"}, {}},
        {{"--result", "wrong-model"}, {}}, // a station's result, none here
    };
    for (const Case &c : cases) {
        std::vector<std::string> arguments = {"log", "--log", journal_, "--json"};
        arguments.insert(arguments.end(), c.filter.begin(), c.filter.end());
        const FlashRun run = RunFlash(arguments);
        // front() and back() are undefined on an empty vector, hence the separate case for no
        // filter.
        SCOPED_TRACE(c.filter.empty() ? "" : c.filter.front() + " " + c.filter.back());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(Ids(run.out), c.ids) << run.out;
    }
}

TEST_F(LogCommand, CsvHasAByteOrderMarkAndQuotesAReasonWithACommaAndAQuote) {
    const FlashRun run = RunFlash({"log", "--log", journal_, "--csv", "--slot", "COM8"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The literal is split because a hex escape takes in every hex digit that follows it: the a of
    // attempt would otherwise become part of the last byte of the mark.
    ASSERT_EQ(run.out.rfind("\xEF\xBB\xBF" "attempt,started,", 0), 0u) << run.out;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[1].back(), '\r') << "RFC 4180 ends records with CRLF";
    // A quote inside a quoted cell is written twice, so the two around 设备 become four.
    EXPECT_NE(lines[1].find(",\"第20块数据发送失败，\"\"设备\"\"无应答！\","), std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[1].rfind("a2,2026-12-01T08:00:00.000Z,,", 0), 0u) << "null as empty";
}

TEST_F(LogCommand, BadValuesAreRefused) {
    // The first entry names its type so that the whole list gets one. 2026-02-30 has the right
    // form but is no real day, and an empty value must be refused, not taken as no filter at all.
    for (const std::vector<std::string> &extra :
         {std::vector<std::string>{"--since", "2026-02-30"}, {"--since", "last week"},
          {"--result", "fine"}, {"--json", "--csv"}, {"--since", ""}, {"--until", ""},
          {"--slot", ""}, {"--result", ""}, {"--station", ""}}) {
        std::vector<std::string> arguments = {"log", "--log", journal_};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const FlashRun run = RunFlash(arguments);
        EXPECT_EQ(run.exit_code, 2) << extra.front() << " " << extra.back();
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    const FlashRun unreadable = RunFlash({"log", "--log", Folder()});
    EXPECT_EQ(unreadable.exit_code, 2) << "a folder is no journal";
}

TEST_F(LogCommand, BeforeAnyAttemptThereAreNoRecordsYet) {
    // The folder is never created, so the default journal below it cannot exist. That counts as a
    // normal state, with exit status 0 and a message naming the path, in each of the three
    // formats.
    const std::string data = Folder() + "/fresh";
    for (const std::vector<std::string> &format :
         {std::vector<std::string>{}, {"--json"}, {"--summary"}}) {
        std::vector<std::string> arguments = {"log"};
        arguments.insert(arguments.end(), format.begin(), format.end());
        const FlashRun run = RunFlash(arguments, {"XDG_DATA_HOME=" + data});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.err.find("还没有任何尝试的记录"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(data + "/qz-firmware-upgrade/attempts.jsonl"), std::string::npos)
            << run.err;
    }
}

TEST_F(LogCommand, TheTableShowsLocalTimeWithItsZoneAndUtcWhenAsked) {
    // In a POSIX TZ value the sign counts westward, so CST-8 lies eight hours east of UTC and a2's
    // 08:00 appears as 16:00.
    const FlashRun local = RunFlash({"log", "--log", journal_, "--slot", "COM8"}, {"TZ=CST-8"});
    ASSERT_EQ(local.exit_code, 0) << local.err;
    EXPECT_NE(local.out.find("开始（本地时间）"), std::string::npos) << local.out;
    EXPECT_NE(local.out.find("2026-12-01 16:00:00 +08:00"), std::string::npos) << local.out;
    // The zone stays set, so this shows that --utc overrides it.
    const FlashRun utc =
        RunFlash({"log", "--log", journal_, "--slot", "COM8", "--utc"}, {"TZ=CST-8"});
    ASSERT_EQ(utc.exit_code, 0) << utc.err;
    EXPECT_NE(utc.out.find("开始（UTC）"), std::string::npos) << utc.out;
    EXPECT_NE(utc.out.find("2026-12-01 08:00:00"), std::string::npos) << utc.out;
    EXPECT_EQ(utc.out.find("+08:00"), std::string::npos) << utc.out;
}

// What a device or a user typed reaches a spreadsheet and a terminal harmless.
TEST_F(LogCommand, CellsThatWouldRunAsFormulasAndControlCharactersAreNeutralised) {
    const std::string hostile = Folder() + "/hostile.jsonl";
    // dump() writes the control characters as JSON escapes, so the journal itself is plain text.
    // The raw bytes come into being only when the command parses the record.
    nlohmann::json record = nlohmann::json::parse(Line("h1", "2026-12-01T08:00:00.000Z",
                                                       "usb:0403:6001:A\x1b[2J", "upgraded", 0,
                                                       "@SUM(1+1)"));
    record["station"] = "=HYPERLINK(\"http://x\",\"a\")";
    record["usb_serial"] = "-1+2";
    record["file"] = "fw\x07.bin";
    std::ofstream(hostile, std::ios::binary) << record.dump() << "\n";

    const FlashRun csv = RunFlash({"log", "--log", hostile, "--csv"});
    ASSERT_EQ(csv.exit_code, 0) << csv.err;
    const std::vector<std::string> lines = Lines(csv.out);
    ASSERT_EQ(lines.size(), 2u) << csv.out;
    // A leading apostrophe makes a spreadsheet take the cell as text. It is added before the CSV
    // quoting, so it stands inside the quotes of the first cell.
    for (const char *cell : {",\"'=HYPERLINK(\"\"http://x\"\",\"\"a\"\")\",", ",'-1+2,",
                             ",'@SUM(1+1),"})
        EXPECT_NE(lines[1].find(cell), std::string::npos) << cell << "\n" << lines[1];
    // These are the starts a spreadsheet could read as a formula, straight after a comma or after
    // an opening quote.
    for (const char *live : {",=", ",+", ",-", ",@", ",\"="})
        EXPECT_EQ(lines[1].find(live), std::string::npos) << live << "\n" << lines[1];

    const FlashRun table = RunFlash({"log", "--log", hostile, "--utc"});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    EXPECT_NE(table.out.find("usb:0403:6001:A\\x1B[2J"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("fw\\x07.bin"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find_first_of("\x1b\x07"), std::string::npos) << "nothing raw";
}

TEST_F(LogCommand, WithoutLogItReadsTheDefaultJournal) {
    const std::string data = Folder() + "/data";
    std::filesystem::create_directories(data + "/qz-firmware-upgrade");
    // This is the same place below XDG_DATA_HOME that the message about missing records names.
    std::filesystem::copy_file(journal_, data + "/qz-firmware-upgrade/attempts.jsonl");
    const FlashRun run = RunFlash({"log", "--json"}, {"XDG_DATA_HOME=" + data});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Ids(run.out), (std::vector<std::string>{"a1", "a2", "a3"}));
}

TEST(FlashVersion, NamesTheToolsVersion) {
    const FlashRun run = RunFlash({"--version"});
    EXPECT_EQ(run.exit_code, 0);
    // The whole output is compared, so the number has to change together with the tool_version
    // expected in the upgrade records.
    EXPECT_EQ(run.out, "qz-flash 2.0.0.4\n");
}

} // namespace
} // namespace flash_test

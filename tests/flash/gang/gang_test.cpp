// Several ports at once: a hung port does not hold up the others, Ctrl-C closes every port
// without telling any device to take a partial image, and --fail-fast stops the rest.
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <ostream>
#include <thread>

namespace flash_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Picks the "result" events out of the program's JSON lines, keyed by port. A port reported twice
// keeps its last record, so the map's size counts ports, not lines.
std::map<std::string, nlohmann::json> ResultsByPort(const std::string &json_lines) {
    std::map<std::string, nlohmann::json> results;
    for (const std::string &line : Lines(json_lines)) {
        // With exceptions turned off, a line that is not JSON gives a discarded value. It must be
        // tested before value(), which throws on anything but an object.
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_discarded() && record.value("event", "") == "result")
            results[record["port"]] = record;
    }
    return results;
}

class Gang : public GangFixture {};

TEST_F(Gang, AHungPortLetsTheOthersFinishFirst) {
    const std::string file = WriteFirmware("firmware.bin", 6 * 1024);
    for (int i = 0; i < 3; ++i)
        AddDevice();
    devsim::DeviceOptions hung = Quiet();
    // The file makes six blocks, so this device falls silent a third of the way through.
    hung.faults.silent_after_frames = 2; // takes two blocks, then hears nothing more
    const size_t hung_index = AddDevice(hung);

    const FlashRun run = RunFlash({"upgrade", "-p", Com(0), "-p", Com(1), "-p", Com(2), "-p",
                                   Com(hung_index), "--model", "QZ-Kite", "--json", file});

    // 8 is the status of the whole run when its ports did not all succeed; each port's own status
    // is in its record.
    EXPECT_EQ(run.exit_code, 8) << run.err;
    const auto results = ResultsByPort(run.out);
    ASSERT_EQ(results.size(), 4u) << run.out;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(Com(i));
        EXPECT_EQ(results.at(Com(i))["exit"], 0);
        // The two time limits work as a pair: the healthy ports end below 5 s and the hung one
        // above 10 s, so they cannot have waited for it.
        EXPECT_LT(results.at(Com(i))["seconds"].get<double>(), 5.0)
            << "not held up by the hung one";
        EXPECT_EQ(Device(i).Image(), Expected(file, 1024)) << "judged by the device's memory";
        EXPECT_TRUE(ToldToRun(i));
        EXPECT_EQ(Device(i).GetCounters().run, 1u);
    }
    const nlohmann::json &hung_result = results.at(Com(hung_index));
    // 5 and not 4, because the first blocks were acknowledged before the silence.
    EXPECT_EQ(hung_result["exit"], 5);
    EXPECT_GT(hung_result["seconds"].get<double>(), 10.0) << "every re-send was waited for";
    EXPECT_EQ(Device(hung_index).GetCounters().upgrade_version, 0u);
}

TEST_F(Gang, CtrlCClosesEveryPortAndNoDeviceTakesAPartialImage) {
    const std::string file = WriteFirmware("firmware.bin", 60 * 1024);
    devsim::DeviceOptions paced = Quiet();
    paced.baud = 115200; // about 5.5 s for the whole image
    AddDevice(paced);
    AddDevice(paced);

    FlashProcess process(FlashProgram(), {"upgrade", "-p", Com(0), "-p", Com(1), "--model",
                                          "QZ-Kite", "-b", "115200", "--fast", file});
    ASSERT_TRUE(process.started());
    // Five commands of a 60-block image show that the transfer is under way, so the signal neither
    // comes before the ports are open nor after the image is complete.
    ASSERT_TRUE(Device(0).WaitForCommandCount(5, 10s));
    // Taken before the signal is sent, so the measured time covers the whole shutdown.
    const auto signalled = Clock::now();
    process.Signal(SIGINT);
    const FlashRun run = process.Finish();
    const auto took = Clock::now() - signalled;

    // 128 + 2, the number of SIGINT.
    EXPECT_EQ(run.exit_code, 130) << run.out << run.err;
    EXPECT_LT(took, 2s) << "the ports close at once";
    EXPECT_NE(run.out.find("2 个端口：0 个升级成功，2 个未成功；已中断（退出码 130）"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("重试失败的端口："), std::string::npos) << run.out;
    // Time for any frame still on its way to arrive.
    std::this_thread::sleep_for(300ms);
    // Fewer than 60 blocks proves that the image was still partial; only then do the two zero
    // counters show that a partial image was not taken.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Device(i).GetCounters().upgrade_version, 0u) << Com(i);
        EXPECT_EQ(Device(i).GetCounters().run, 0u) << Com(i);
        EXPECT_LT(Device(i).GetCounters().data_blocks, 60u) << Com(i);
    }
}

TEST_F(Gang, FailFastStopsTheOtherPorts) {
    const std::string file = WriteFirmware("firmware.bin", 60 * 1024);
    devsim::DeviceOptions miswriting = Quiet(); // unpaced: fails in a fraction of a second
    // The damaged block shows up when the image is checked, so this port ends with 6 after all of
    // its data was sent, while the paced one still has seconds to go.
    miswriting.faults.miswrite_blocks = {2};
    AddDevice(miswriting);
    devsim::DeviceOptions paced = Quiet();
    paced.baud = 115200;
    AddDevice(paced);

    const FlashRun run = RunFlash({"upgrade", "-p", Com(0), "-p", Com(1), "--model", "QZ-Kite",
                                   "-b", "115200", "--fail-fast", "--json", file});

    EXPECT_EQ(run.exit_code, 8) << run.err;
    const auto results = ResultsByPort(run.out);
    ASSERT_EQ(results.size(), 2u) << run.out;
    EXPECT_EQ(results.at(Com(0))["exit"], 6);
    EXPECT_EQ(results.at(Com(1))["result"], "stopped");
    // The whole image would take the paced port about 5.5 s, so a time below 2 s means it was cut
    // short, not left to finish.
    EXPECT_LT(results.at(Com(1))["seconds"].get<double>(), 2.0);
    EXPECT_EQ(Device(1).GetCounters().upgrade_version, 0u);
}

TEST_F(Gang, FailFastWritesNothingAnywhereWhenAPortDoesNotOpen) {
    const std::string file = WriteFirmware("firmware.bin", 6 * 1024);
    AddDevice();
    // Only one device was added, at index 0.
    const std::string missing = Com(5); // no device behind it

    const FlashRun run = RunFlash(
        {"upgrade", "-p", Com(0), "-p", missing, "--model", "QZ-Kite", "--fail-fast", "--json", file});

    EXPECT_EQ(run.exit_code, 8) << run.err;
    const auto results = ResultsByPort(run.out);
    ASSERT_EQ(results.size(), 2u) << run.out;
    // The port that failed keeps its own status 3, while the healthy one is reported as stopped,
    // not as failed.
    EXPECT_EQ(results.at(missing)["exit"], 3);
    EXPECT_EQ(results.at(Com(0))["result"], "stopped");
    // Anything the program had sent would have reached the device by now.
    std::this_thread::sleep_for(200ms);
    const devsim::Counters counters = Device(0).GetCounters();
    // Whole frames, damaged ones and loose bytes are added up, so that even a fragment sent to the
    // device would show.
    EXPECT_EQ(counters.good_frames + counters.bad_frames + counters.stray_bytes, 0u)
        << "the healthy device heard no frame";
    // The port was let go: a second run opens it and upgrades the device.
    EXPECT_EQ(RunFlash({"upgrade", "-p", Com(0), "--model", "QZ-Kite", file}).exit_code, 0);
    // The same device now holds the full image, so the stopped run left neither the port nor the
    // device in a state that blocks the next one.
    EXPECT_EQ(Device(0).Image(), Expected(file, 1024));
}

// A signal to send and the exit status the program must end with.
struct StopCase {
    const char *name;
    int signal;
    int exit_code;
};

// googletest finds this by the argument's type, so it has to stay in the same namespace as
// StopCase; without it a failing case would be printed as raw bytes.
void PrintTo(const StopCase &row, std::ostream *out) {
    *out << row.name;
}

class StopSignal : public GangFixture, public ::testing::WithParamInterface<StopCase> {};

// A dropped remote session (SIGHUP) and a service manager's stop (SIGTERM) end the run as
// Ctrl-C does, each with 128 + its signal's number.
TEST_P(StopSignal, EndsTheRunAsCtrlCDoesWithItsOwnStatus) {
    const StopCase &c = GetParam();
    const std::string file = WriteFirmware("firmware.bin", 60 * 1024);
    devsim::DeviceOptions paced = Quiet();
    paced.baud = 115200; // about 5.5 s for the whole image
    AddDevice(paced);

    FlashProcess process(FlashProgram(), {"upgrade", "-p", Com(0), "--model", "QZ-Kite", "-b",
                                          "115200", "--fast", "--json", file});
    ASSERT_TRUE(process.started());
    // As with Ctrl-C, the signal must fall in the middle of the transfer, here after 5 commands of
    // a 60-block image.
    ASSERT_TRUE(Device(0).WaitForCommandCount(5, 10s));
    process.Signal(c.signal);
    const FlashRun run = process.Finish();

    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    const auto results = ResultsByPort(run.out);
    ASSERT_EQ(results.size(), 1u) << run.out;
    EXPECT_EQ(results.at(Com(0))["result"], "interrupted");
    // With --json, stdout carries the records, so the sentence for the user is looked for on
    // stderr; the Ctrl-C test, run without --json, finds its own on stdout.
    EXPECT_NE(run.err.find("已中断（退出码 " + std::to_string(c.exit_code) + "）"),
              std::string::npos)
        << run.err;
    // A frame still under way gets time to arrive, or the zero counters below could be read too
    // early.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Device(0).GetCounters().upgrade_version, 0u);
    EXPECT_EQ(Device(0).GetCounters().run, 0u);
    EXPECT_LT(Device(0).GetCounters().data_blocks, 60u);
}

// SIGHUP is 1 and SIGTERM 15, which gives 129 and 143.
const StopCase kStops[] = {
    {"HangUp", SIGHUP, 129},
    {"Terminate", SIGTERM, 143},
};

// Each row runs as a test of its own with a fresh fixture, named after the row, such as
// Signals/StopSignal with the ending HangUp.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::ValuesIn(kStops),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace flash_test

/*
 * Runs the simulated device as a child process and follows it by reading the file its output is
 * sent to. Start launches the program, then uses WaitForOutput to see that the link is up; callers
 * can poll for later text in the same way. Stop asks the child to end and judges its exit, and the
 * destructor goes through Stop as well. Start has to come first, since it sets the path that the
 * waits read.
 */
#include "bench/device_process.h"

#include <QStringList>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace qz_bench {

namespace {

constexpr int kStartLimitMs = 10000;
constexpr int kStopLimitMs = 10000;

} // namespace

// After an explicit Stop the process is no longer running, so this call returns at once.
DeviceProcess::~DeviceProcess() {
    std::string ignored;
    Stop(&ignored);
}

bool DeviceProcess::Start(const DeviceSetup &setup, std::string *error) {
    const QStringList arguments = {"--com",
                                   QString::number(setup.com),
                                   "--port-dir",
                                   QString::fromStdString(setup.port_dir),
                                   "--baud",
                                   QString::number(setup.baud),
                                   "--no-announce",
                                   "--log",
                                   QString::fromStdString(setup.log_path),
                                   "--save-image",
                                   QString::fromStdString(setup.image_path)};
    // Its output goes to a file, not through this process, whose processor time is measured.
    output_path_ = setup.output_path;
    // Both settings apply at start(), so they must precede it. Merging puts stderr in the same
    // file, which the error texts point to.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(QString::fromStdString(setup.output_path));
    process_.start(QString::fromStdString(setup.program), arguments);
    if (!process_.waitForStarted(kStartLimitMs)) {
        *error = "cannot start " + setup.program + ": " + process_.errorString().toStdString();
        return false;
    }
    // qz-devsim says "linked as COMn" once the device runs behind its link.
    if (!WaitForOutput("linked as COM" + std::to_string(setup.com), kStartLimitMs)) {
        *error = "the device did not start; see " + setup.output_path;
        return false;
    }
    return true;
}

// Rereads the file from its beginning on each pass, so text printed before the call, or in two
// pieces, is found too.
bool DeviceProcess::WaitForOutput(const std::string &text, int limit_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        std::ifstream file(output_path_);
        const std::string said{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
        if (said.find(text) != std::string::npos)
            return true;
        // Tested after the search, so even a limit of 0 reads the file once.
        if (std::chrono::steady_clock::now() >= deadline ||
            process_.state() == QProcess::NotRunning)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A device that had to be killed counts as a failure, because a killed process cannot write its
// log and image on the way out.
bool DeviceProcess::Stop(std::string *error) {
    if (process_.state() == QProcess::NotRunning)
        return true;
    process_.terminate();
    if (!process_.waitForFinished(kStopLimitMs)) {
        process_.kill();
        process_.waitForFinished(kStopLimitMs);
        *error = "the device did not end when asked";
        return false;
    }
    if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0) {
        *error = "the device ended with an error; see " + output_path_;
        return false;
    }
    return true;
}

} // namespace qz_bench

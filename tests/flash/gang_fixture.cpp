/*
 * Sets up simulated devices behind COM names, writes repeatable firmware files, and reads back
 * what the program and the devices did. A test adds its devices first and then runs the program
 * against their ports; the checks afterwards look at the device's counters and commands, not only
 * at the program's output. Devices act on their own time, so a check either waits for a command or
 * pauses before it reads a counter.
 */
#include "tests/flash/gang_fixture.h"

#include "protocol/frames.h"
#include "tests/flash/flash_process.h"

#include <cstdio>

#include <fstream>
#include <iterator>
#include <thread>

namespace flash_test {

void GangFixture::SetUp() {
    ASSERT_TRUE(ports_.ok());
}

devsim::DeviceOptions GangFixture::Quiet() {
    devsim::DeviceOptions options;
    options.announce_at_start = false;
    return options;
}

size_t GangFixture::AddDevice(devsim::DeviceOptions options) {
    devices_.push_back(std::make_unique<devsim::SimulatedDevice>(options));
    // The index also fixes the COM number, kFirstCom plus index, so the order in which devices are
    // added decides which port each one serves.
    const size_t index = devices_.size() - 1;
    std::string error;
    EXPECT_TRUE(devices_.back()->Start(&error)) << error;
    EXPECT_TRUE(
        devices_.back()->LinkAsCom(kFirstCom + static_cast<int>(index), ports_.ports(), &error))
        << error;
    return index;
}

std::string GangFixture::WriteFirmware(const std::string &name, size_t length) {
    const std::string path = Folder() + "/" + name;
    std::ofstream file(path, std::ios::binary);
    // The content depends on the length alone, so a test gets the same bytes on every run.
    // Unsigned arithmetic wraps by definition, and the upper bits are used because the low bits of
    // such a generator repeat quickly.
    uint32_t state = static_cast<uint32_t>(length) * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        file.put(static_cast<char>(state >> 16));
    }
    return path;
}

std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string Sha256Sum(const std::string &path) {
    std::FILE *pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
    // The array has one zero byte more than is read, which ends the string after the 64 digits.
    char digest[65] = {};
    const bool read = pipe && std::fread(digest, 1, 64, pipe) == 64;
    if (pipe)
        pclose(pipe);
    return read ? digest : "";
}

nlohmann::json ResultEvent(const std::string &json_lines, const std::string &port) {
    for (const std::string &line : Lines(json_lines)) {
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_discarded() && event.value("event", "") == "result" &&
            event.value("port", "") == port)
            return event;
    }
    return nullptr;
}

std::vector<uint8_t> GangFixture::Expected(const std::string &file, size_t block_size) {
    std::vector<uint8_t> bytes = ReadFile(file);
    // Rounds up to whole blocks and fills with zeros: 2000 bytes in blocks of 1024 become 2048. An
    // exact multiple keeps its size, and block_size must not be zero.
    bytes.resize((bytes.size() + block_size - 1) / block_size * block_size, 0);
    return bytes;
}

bool GangFixture::ToldToClose(const devsim::SimulatedDevice &device) {
    const devsim::Counters counters = device.GetCounters();
    return counters.upgrade_version > 0 || counters.run > 0;
}

bool GangFixture::ToldToRun(size_t index) {
    return Device(index).WaitForCommand(CMD_RUN, std::chrono::seconds(10));
}

void GangFixture::ExpectRefused(const FlashRun &run, const std::string &reason) {
    EXPECT_EQ(run.exit_code, 2) << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines.front().find(reason), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    // Anything the program had sent would have reached the device by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const devsim::Counters counters = Device(0).GetCounters();
    // Broken frames and stray bytes count as well, so any byte that reached the device fails the
    // check. It reads device 0, which the test must have added.
    EXPECT_EQ(counters.good_frames + counters.bad_frames + counters.stray_bytes, 0u);
}

} // namespace flash_test

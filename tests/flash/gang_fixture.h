// A private port folder with simulated devices linked in it as COM numbers, and firmware
// files beside them: what a test of qz-flash runs the program against.
#pragma once

#include "tests/flash/flash_process.h"
#include "tests/support/port_dir.h"
#include "tools/devsim/simulated_device.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace flash_test {

// The first COM number the fixture's devices take: COM101, COM102, ...
constexpr int kFirstCom = 101;

class GangFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // Starts a device linked as COM<kFirstCom + its index>; returns its index.
    size_t AddDevice(devsim::DeviceOptions options = Quiet());
    devsim::SimulatedDevice &Device(size_t index) { return *devices_.at(index); }
    static std::string Com(size_t index) { return "COM" + std::to_string(kFirstCom + index); }
    static devsim::DeviceOptions Quiet();

    // Writes a file of `length` bytes of a fixed pattern into the folder; returns its path.
    std::string WriteFirmware(const std::string &name, size_t length);
    std::string Folder() const { return ports_.config_home(); }
    // What a device holds after a whole upgrade of `file` in blocks of `block_size`: the file,
    // zero-filled to whole blocks.
    static std::vector<uint8_t> Expected(const std::string &file, size_t block_size);
    // Whether the device was told to take an image or to run one.
    static bool ToldToClose(const devsim::SimulatedDevice &device);
    // Whether the device was told to run its image. CMD_RUN has no answer, so qz-flash may end
    // before the device's thread has read it: waits for it, up to 10 s.
    bool ToldToRun(size_t index);
    // The run was refused before any port was opened: exit 2, one line on stderr holding
    // `reason`, nothing on stdout, and not a byte at the first device.
    void ExpectRefused(const FlashRun &run, const std::string &reason);

    qz_test::PortDir ports_;
    std::vector<std::unique_ptr<devsim::SimulatedDevice>> devices_;
};

std::vector<uint8_t> ReadFile(const std::string &path);
// What `sha256sum` says of a file: 64 hex digits, "" when it cannot tell.
std::string Sha256Sum(const std::string &path);
// The `result` event of the port among JSON Lines; null when there is none.
nlohmann::json ResultEvent(const std::string &json_lines, const std::string &port);

} // namespace flash_test

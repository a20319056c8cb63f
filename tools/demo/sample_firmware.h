// The sample firmware image of the demonstration: the same bytes on every machine and every
// run, so a newcomer can upgrade the simulated device without a file of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz_demo {

// 41 blocks of 1024 bytes, the last one 123 bytes long, so its zero fill is exercised too.
constexpr size_t SAMPLE_FIRMWARE_SIZE = 40 * 1024 + 123;

std::vector<uint8_t> SampleFirmware();
// Writes the sample to the path; false when it cannot.
bool WriteSampleFirmware(const std::string &path);

} // namespace qz_demo

// Pieces the reliability tests share: a firmware file of known bytes, what a device must
// hold after an upgrade of it, and how much processor time this process has used.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace reliability_test {

using Bytes = std::vector<uint8_t>;

// Bytes that differ from block to block and from image to image (by seed).
Bytes MakeImage(size_t length, uint32_t seed);
bool WriteFile(const std::string &path, const Bytes &bytes);
// The image followed by the zero fill of its last block.
Bytes WithFill(const Bytes &image, uint32_t block_size);

// User and system time of the whole process, every thread included.
std::chrono::microseconds ProcessCpuTime();
// The number of threads this process runs now.
int ThreadCount();

} // namespace reliability_test

/*
 * Makes patterned files and temporary folders; a byte depends on index and seed alone, so tests
 * can recompute it.
 */
#include "tests/loading/image_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace loading_test {

uint8_t PatternByte(size_t index, uint8_t seed) {
    // The result is 1 to 255: index 1, seed 124 gives 255 % 255 + 1 = 1.
    return static_cast<uint8_t>((index * 131 + seed) % 255 + 1);
}

bool WriteFile(const std::string &path, size_t size, uint8_t seed) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(PatternByte(i, seed));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

TempFolder::TempFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "qz-loading-XXXXXX").string();
    // mkdtemp fills in the X's in place; on failure path_ stays empty.
    if (!ec && mkdtemp(pattern.data()))
        path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    if (!path_.empty())
        fs::remove_all(path_, ec);
}

} // namespace loading_test

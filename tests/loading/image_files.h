// Files for the loading tests: patterned images in a folder of the test's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace loading_test {

// Fills a file with `size` bytes of a pattern that holds no zero byte, so zero fill and
// leftovers of other files are told apart from it; false on failure.
bool WriteFile(const std::string &path, size_t size, uint8_t seed);
uint8_t PatternByte(size_t index, uint8_t seed);

// A folder for the files of one test, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

} // namespace loading_test

// A new, empty folder under /tmp for one test, named from `prefix`: its path, or "" when none
// could be made.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace qz_test {

inline std::string NewTempFolder(const std::string &prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

} // namespace qz_test

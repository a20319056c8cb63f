/*
 * Creates a uniquely named temporary folder as the configuration home; if mkdtemp fails, root_
 * stays empty and the environment is left alone.
 */
#include "tools/demo/private_port_folder.h"

#include <cstdlib>
#include <filesystem>

PrivatePortFolder::PrivatePortFolder(const char *prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()))
        root_ = pattern;
    if (!root_.empty())
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
}

PrivatePortFolder::~PrivatePortFolder() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    if (!root_.empty())
        std::filesystem::remove_all(root_, ec);
}

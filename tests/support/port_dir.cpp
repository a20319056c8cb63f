/*
 * Redirects XDG_CONFIG_HOME to a new temporary folder for the object's lifetime and manages the
 * comN symlinks in it. The constructor saves the old value, which the destructor restores before
 * deleting the folder tree.
 */
#include "tests/support/port_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace qz_test {

PortDir::PortDir() {
    if (const char *old = std::getenv("XDG_CONFIG_HOME"))
        saved_ = old;
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "qz-ports-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the real path; on failure
    // config_home_ stays empty and ok() is false.
    if (ec || !mkdtemp(pattern.data()))
        return;
    config_home_ = pattern;
    fs::create_directories(ports(), ec);
    setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
}

PortDir::~PortDir() {
    // An empty optional means the variable was not set at all, which differs from an empty value.
    if (saved_)
        setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    if (!config_home_.empty()) {
        std::error_code ec;
        fs::remove_all(config_home_, ec);
    }
}

std::string PortDir::ports() const {
    return config_home_ + "/qz-firmware-upgrade/ports";
}

bool PortDir::link(int port, const std::string &target) {
    const fs::path name = fs::path(ports()) / ("com" + std::to_string(port));
    std::error_code ec;
    fs::remove(name, ec);
    fs::create_symlink(target, name, ec);
    return !ec;
}

bool PortDir::unlink(int port) {
    std::error_code ec;
    return fs::remove(fs::path(ports()) / ("com" + std::to_string(port)), ec);
}

} // namespace qz_test

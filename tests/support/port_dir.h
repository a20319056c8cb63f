// A private port directory for one test.
//
// While a PortDir lives, XDG_CONFIG_HOME points at a fresh temporary folder, so the tool's
// port directory is ${XDG_CONFIG_HOME}/qz-firmware-upgrade/ports/ inside it. A link "comN"
// there claims COMn for whatever it points to (usually a PtyPair's slave_path()), ahead of
// the machine's own /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM* devices. The destructor puts
// the previous XDG_CONFIG_HOME back and removes the folder with everything in it.
#pragma once

#include <optional>
#include <string>

namespace qz_test {

class PortDir {
public:
    PortDir();
    ~PortDir();
    PortDir(const PortDir &) = delete;
    PortDir &operator=(const PortDir &) = delete;

    // False when the folder could not be made (the test should fail at once).
    bool ok() const { return !config_home_.empty(); }
    const std::string &config_home() const { return config_home_; }
    // ${XDG_CONFIG_HOME}/qz-firmware-upgrade/ports
    std::string ports() const;

    // Makes (or replaces) the link ports/comN -> target; false on failure.
    bool link(int port, const std::string &target);
    // Removes ports/comN; false when there was none.
    bool unlink(int port);

private:
    std::string config_home_;
    std::optional<std::string> saved_;
};

} // namespace qz_test

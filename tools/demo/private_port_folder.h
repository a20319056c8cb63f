// A port folder of our own for a scripted run: XDG_CONFIG_HOME points at a fresh temporary
// folder for the object's life, so the run neither sees nor leaves links in the user's.
#pragma once

#include <string>

class PrivatePortFolder {
public:
    // prefix names the folder, e.g. "qz-demo" gives /tmp/qz-demo-XXXXXX.
    explicit PrivatePortFolder(const char *prefix);
    ~PrivatePortFolder();
    PrivatePortFolder(const PrivatePortFolder &) = delete;
    PrivatePortFolder &operator=(const PrivatePortFolder &) = delete;

    bool ok() const { return !root_.empty(); }
    const std::string &root() const { return root_; }

private:
    std::string root_;
};

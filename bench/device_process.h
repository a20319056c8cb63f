// The simulated device as a process of its own (the program qz-devsim), so that the
// benchmark's CPU figures are the tool's alone and the device's line log is its own record.
#pragma once

#include <QProcess>

#include <cstdint>
#include <string>

namespace qz_bench {

struct DeviceSetup {
    std::string program; // qz-devsim
    int com = 0;
    std::string port_dir;    // where the comN link goes
    uint32_t baud = 0;       // the device paces its line at this rate
    std::string log_path;    // the line log, written when the device ends
    std::string image_path;  // the memory it holds, written when it ends
    std::string output_path; // what it prints: a line for every frame each way
};

class DeviceProcess {
public:
    ~DeviceProcess();
    // Starts the device and waits until its link is in place.
    bool Start(const DeviceSetup &setup, std::string *error);
    // Waits until the device has printed the text (it prints every frame as it handles it).
    bool WaitForOutput(const std::string &text, int limit_ms);
    // Ends it (SIGTERM) and waits until it has written its log and image.
    bool Stop(std::string *error);

private:
    QProcess process_;
    std::string output_path_;
};

} // namespace qz_bench

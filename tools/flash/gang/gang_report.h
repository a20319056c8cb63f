// What the gang's loop tells its outputs (people's text, JSON Lines) about each port, and the
// state of a port they show.
#pragma once

#include "records/exit_status.h"
#include "tools/flash/gang/fan_out.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

enum class PortPhase { Opening, Blocks, ImageCheck, Closing, Finished };

struct PortView {
    std::string name;   // the port as the user wrote it
    int com = 0;        // the COM number opened
    std::string device; // the device node it leads to, when known
    PortPhase phase = PortPhase::Opening;
    int done = 0;  // blocks acknowledged
    int count = 0; // blocks of the image
    uint16_t block_size = 0;
    std::string status;                      // the session's latest text, on one line
    int resends = 0;                         // frames sent again after a time-out
    double seconds = 0;                      // from the start to the result (monotonic clock)
    std::chrono::system_clock::time_point started_at{}; // the start, by the wall clock
    ExitStatus result = ExitStatus::Success; // valid once phase is Finished
    std::string reason;                      // why it failed; the success text when upgraded

    bool Failed() const { return phase == PortPhase::Finished && result != ExitStatus::Success; }
};

class GangReport {
public:
    virtual ~GangReport() = default;
    // The port is open and its upgrade has started.
    virtual void Started(const PortView &port) = 0;
    // All blocks are through and the image is being checked, or the closing command is out.
    virtual void PhaseChanged(const PortView &port) = 0;
    // A block was acknowledged.
    virtual void Progressed(const PortView &port) = 0;
    // The port has its result (also when it never opened).
    virtual void Finished(const PortView &port) = 0;
    // Called by the loop now and then, to redraw what changed.
    virtual void Refresh() {}
    // Once at the end; `retry` is the command that retries the failed ports, "" for none.
    virtual void Summary(const std::vector<PortView> &ports, ExitStatus overall,
                         const std::string &retry) = 0;
};

// Passes every call to each of several reports in turn.
class ReportFanOut : public FanOut<GangReport> {
public:
    void Started(const PortView &port) override { Each(&GangReport::Started, port); }
    void PhaseChanged(const PortView &port) override { Each(&GangReport::PhaseChanged, port); }
    void Progressed(const PortView &port) override { Each(&GangReport::Progressed, port); }
    void Finished(const PortView &port) override { Each(&GangReport::Finished, port); }
    void Refresh() override { Each(&GangReport::Refresh); }
    void Summary(const std::vector<PortView> &ports, ExitStatus overall,
                 const std::string &retry) override {
        Each(&GangReport::Summary, ports, overall, retry);
    }
};

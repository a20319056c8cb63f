// The command line's front end for one port of a gang: it owns the port's driver (the port
// and its upgrade session), tells it when to read and tick, and turns what the session
// reports into the port's result and exit status.
#pragma once

#include "driver/port_driver.h"
#include "operations/status_texts.h"
#include "tools/flash/gang/gang_report.h"
#include "tools/flash/gang/waker.h"
#include "tools/flash/ports/port_catalogue.h"

#include <atomic>
#include <chrono>

struct PortSettings {
    uint32_t baud = 19200;
    EngineOptions engine;
    double deadline_s = 0; // 0 = none
};

class PortFrontEnd : public PortListener {
public:
    using Clock = std::chrono::steady_clock;

    PortFrontEnd(const PortTarget &target, const FirmwareImage &image,
                 const PortSettings &settings, Waker &waker, GangReport &report);
    PortFrontEnd(const PortFrontEnd &) = delete;
    PortFrontEnd &operator=(const PortFrontEnd &) = delete;

    // Opens the port; a port that cannot be opened is finished, 3. True when open.
    bool Open();
    // Starts the upgrade on the open port.
    void Start();
    // Hands the session whatever bytes wait; `polled` reads even when no wake-up said so.
    void Receive(bool polled);
    // The 10 ms tick: the session's tick, then the port's deadline and line checks.
    void Tick();
    // Ends an unfinished upgrade at once, with this status: its port is closed, and the
    // device is never told to take the partial image. `close_at_once` also closes an upgraded
    // port whose CMD_RUN may not have left yet.
    void Stop(ExitStatus status, const std::string &reason, bool close_at_once);

    // The result is known and the port is closed.
    bool Done() const { return view_.phase == PortPhase::Finished && !driver_.IsOpen(); }
    const PortView &View() const { return view_; }

    // PortListener
    void OnOutcome(const UpgradeReport &report) override;
    void OnBlockSent(int32_t block_index, int32_t send_number) override;
    void OnBlockAcknowledged(int32_t done, int32_t count) override;
    void OnImageCheckSent(int32_t send_number) override;
    void OnClosingSent(int32_t send_number) override;

private:
    void Finish(ExitStatus status, const std::string &reason);
    void ClosePort();
    void EnterPhase(PortPhase phase);
    double Elapsed() const;

    PortDriver driver_;
    // Set by the port's receive thread when bytes wait.
    std::atomic<bool> data_waiting_{false};
    PortSettings settings_;
    GangReport &report_;
    PortView view_;
    std::string unresolved_; // why the port could not be resolved; "" when it was
    int drain_ticks_ = 0; // after success: ticks left for CMD_RUN to leave
    int acknowledged_ = 0;
    Clock::time_point start_;
};

// The exit status a run's ending stands for: 4 when no block was ever acknowledged, 5 after.
ExitStatus StatusForOutcome(const UpgradeReport &report);

// A session text on one line: its line breaks become spaces, other control bytes go.
std::string OneLine(const std::string &text);

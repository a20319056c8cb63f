/*
 * Upgrades several ports at once on a single thread. RunGang opens all ports, starts those that
 * have not failed, then loops: it sleeps until the next tick or a wake, hands received data and
 * ticks to each port, and redraws the output. The loop ends when every port is done or a stop
 * signal arrives, and the final views go to OverallStatus for the exit status of the run.
 */
#include "tools/flash/gang/gang_runner.h"

#include "protocol/crc16.h"

#include <algorithm>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(10);
// A loop that fell this far behind its ticks starts counting afresh instead of catching up.
constexpr auto kMaxLag = std::chrono::milliseconds(100);
// People's output is redrawn at most ten times a second.
constexpr auto kRefresh = std::chrono::milliseconds(100);

const char kInterrupted[] = "已中断：串口已关闭，未通知设备采用不完整的固件";
const char kStopped[] = "已停止：另一个端口升级失败（--fail-fast）";
const char kNotStarted[] = "已停止：另一个端口无法打开，未发送任何数据（--fail-fast）";

bool AllDone(const std::vector<std::unique_ptr<PortFrontEnd>> &ports) {
    return std::all_of(ports.begin(), ports.end(), [](const auto &p) { return p->Done(); });
}

bool AnyFailed(const std::vector<std::unique_ptr<PortFrontEnd>> &ports) {
    return std::any_of(ports.begin(), ports.end(),
                       [](const auto &p) { return p->View().Failed(); });
}

void StopAll(std::vector<std::unique_ptr<PortFrontEnd>> &ports, ExitStatus status,
             const char *reason, bool close_at_once) {
    for (auto &port : ports)
        port->Stop(status, reason, close_at_once);
}

} // namespace

std::vector<PortView> RunGang(const std::vector<PortTarget> &targets, const FirmwareImage &image,
                              const GangSettings &settings, GangReport &report, Waker &waker,
                              const StopSignals &signals, int *stop_signal) {
    std::vector<std::unique_ptr<PortFrontEnd>> ports;
    for (const PortTarget &target : targets)
        ports.push_back(std::make_unique<PortFrontEnd>(target, image, settings.port, waker, report));
    // Every port is opened before the first block leaves: with --fail-fast, a port that does
    // not open stops the run before any device has been written to.
    bool all_open = true;
    // Open stands before the && so that it runs for each port, even after an earlier one failed.
    for (auto &port : ports)
        all_open = port->Open() && all_open;
    if (settings.fail_fast && !all_open)
        StopAll(ports, ExitStatus::SomePortsFailed, kNotStarted, true);
    for (auto &port : ports)
        if (!port->View().Failed())
            port->Start();

    auto next_tick = Clock::now() + kTick;
    // Due immediately, so the first pass that gets this far draws the output.
    auto next_refresh = Clock::now();
    *stop_signal = 0;
    while (!AllDone(ports)) {
        waker.WaitUntil(next_tick);
        if (signals.Raised()) {
            *stop_signal = signals.Signal();
            // A signal closes the ports at once, whereas the --fail-fast stop further down passes
            // false.
            StopAll(ports, StoppedBySignal(*stop_signal), kInterrupted, true);
            break;
        }
        for (auto &port : ports)
            port->Receive(false);
        const auto now = Clock::now();
        if (now >= next_tick) {
            for (auto &port : ports) {
                port->Receive(true);
                port->Tick();
            }
            next_tick += kTick;
            // Woken 50 ms late, the loop ticks again without sleeping until it has caught up; 200
            // ms late, it drops the missed ticks and waits 10 ms from now.
            if (now - next_tick > kMaxLag)
                next_tick = now + kTick;
        }
        // This holds again on later passes while other ports finish, so Stop must bear repeated
        // calls, also on ports already done.
        if (settings.fail_fast && AnyFailed(ports))
            StopAll(ports, ExitStatus::SomePortsFailed, kStopped, false);
        if (now >= next_refresh) {
            report.Refresh();
            next_refresh = now + kRefresh;
        }
    }
    // Shows changes made since the last timed redraw, which may be up to 100 ms old.
    report.Refresh();
    std::vector<PortView> views;
    for (const auto &port : ports)
        views.push_back(port->View());
    return views;
}

ExitStatus OverallStatus(const std::vector<PortView> &ports, int stop_signal) {
    // A stop signal outranks the ports' own results, even if some were upgraded.
    if (stop_signal != 0)
        return StoppedBySignal(stop_signal);
    // A lone port keeps its precise status: one that could not be opened exits with 3, not with
    // the 8 used for several ports.
    if (ports.size() == 1)
        return ports.front().result;
    const bool all_upgraded = std::all_of(ports.begin(), ports.end(), [](const PortView &p) {
        return p.result == ExitStatus::Success;
    });
    return all_upgraded ? ExitStatus::Success : ExitStatus::SomePortsFailed;
}

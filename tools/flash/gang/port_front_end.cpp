/*
 * Takes one port from opening to its result. Open comes first, then Start; after that the loop's
 * Receive and Tick calls drive the session, whose callbacks update view_ and pass progress to the
 * report. Every ending, whether an outcome, a failed open, a lost port, a deadline or Stop, goes
 * through Finish, which records the result and reports it. A failed port closes there, while an
 * upgraded one stays open until Tick has seen its last output leave. The flag data_waiting_ is set
 * in the driver's notify callback and taken by Receive.
 */
#include "tools/flash/gang/port_front_end.h"

#include <cstdio>

namespace {

// After the success, CMD_RUN still has to leave: up to a second for it.
constexpr int kDrainTicks = 100;

std::string DeadlineReason(double seconds, PortPhase phase) {
    const char *where = phase == PortPhase::ImageCheck ? "固件校验时"
                        : phase == PortPhase::Closing  ? "等待升级确认时"
                                                       : "发送数据时";
    char text[160];
    std::snprintf(text, sizeof text, "超过期限 %g 秒（%s），升级未完成！", seconds, where);
    return text;
}

} // namespace

ExitStatus StatusForOutcome(const UpgradeReport &report) {
    switch (report.outcome) {
    case UpgradeOutcome::Upgraded:
        return ExitStatus::Success;
    case UpgradeOutcome::BlockGivenUp:
        return report.blocks_acknowledged == 0 ? ExitStatus::NoAnswer : ExitStatus::TransferFailed;
    case UpgradeOutcome::ImageCheckFailed:
    case UpgradeOutcome::ImageCheckUnanswered:
        return ExitStatus::ImageCheckFailed;
    case UpgradeOutcome::ClosingUnconfirmed:
        return ExitStatus::ClosingUnconfirmed;
    }
    // Reached only by a value that none of the cases names, as each of them returns.
    return ExitStatus::TransferFailed;
}

// A run of line breaks becomes one space, and breaks at either end vanish:
// "\r\nabc\r\n\r\ndef\r\n" gives "abc def". The bytes are compared as unsigned, so the UTF-8 bytes
// from 0x80 up stay; as signed chars they would be negative and be dropped as control bytes.
std::string OneLine(const std::string &text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        } else if (c >= 0x20 && c != 0x7F) {
            line += text[i];
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

PortFrontEnd::PortFrontEnd(const PortTarget &target, const FirmwareImage &image,
                           const PortSettings &settings, Waker &waker, GangReport &report)
    : driver_(*this, image), settings_(settings), report_(report),
      unresolved_(target.com == 0 ? target.reason : "") {
    driver_.Session().options = settings.engine;
    // The flag is set before the wake-up, so that the woken loop finds it. The callback keeps a
    // reference to the waker, which must therefore outlive this port's driver.
    driver_.NotifyCallback([this, &waker] {
        data_waiting_ = true;
        waker.Wake();
    });
    view_.name = target.spec;
    view_.com = target.com;
    view_.device = target.device;
    view_.count = static_cast<int>(image.BlockCount());
    view_.block_size = image.block_size;
}

bool PortFrontEnd::Open() {
    // Set before anything can fail: Finish measures the elapsed time from it, even for a port that
    // never opened.
    start_ = Clock::now();
    view_.started_at = std::chrono::system_clock::now();
    if (!unresolved_.empty()) {
        Finish(ExitStatus::PortUnavailable, unresolved_);
        return false;
    }
    const std::string failure = driver_.Open(view_.com, settings_.baud);
    if (!failure.empty()) {
        Finish(ExitStatus::PortUnavailable, "open fail：" + failure);
        return false;
    }
    return true;
}

void PortFrontEnd::Start() {
    EnterPhase(PortPhase::Blocks);
    report_.Started(view_);
    driver_.Session().StartUpgrade();
}

void PortFrontEnd::Receive(bool polled) {
    // The exchange is evaluated before `polled`, so a polled read takes the flag too. The flag is
    // cleared before the read, not after it: bytes that arrive meanwhile set it again and are not
    // forgotten.
    if (!driver_.IsOpen() || (!data_waiting_.exchange(false) && !polled))
        return;
    // Bounded: a device that never stops talking still leaves room for the other ports.
    driver_.ReadWaiting();
}

void PortFrontEnd::Tick() {
    if (!driver_.IsOpen())
        return;
    // From 100 ticks of 10 ms this closes at the latest on the hundredth call, about a second on,
    // and sooner if the output is already empty.
    if (view_.phase == PortPhase::Finished) {
        // Upgraded: the port closes once CMD_RUN has left.
        if (--drain_ticks_ <= 0 || !driver_.OutputPending())
            ClosePort();
        return;
    }
    driver_.Tick();
    // The driver's tick may have delivered an outcome; going on could replace that result with a
    // lost port or a deadline and report the port twice.
    if (view_.phase == PortPhase::Finished)
        return;
    if (driver_.Lost()) {
        driver_.Session().CancelUnfinishedTransfer();
        Finish(ExitStatus::TransferFailed, PortLostText(true).text);
        return;
    }
    // With a deadline of 60 s, a port with no acknowledged block ends as NoAnswer and one with a
    // single block as TransferFailed. The transfer is cancelled first, since Finish closes the
    // port.
    if (settings_.deadline_s > 0 && Elapsed() >= settings_.deadline_s) {
        driver_.Session().CancelUnfinishedTransfer();
        Finish(acknowledged_ > 0 ? ExitStatus::TransferFailed : ExitStatus::NoAnswer,
               DeadlineReason(settings_.deadline_s, view_.phase));
    }
}

// A port that already has its result keeps it; only the close can still be forced on it.
void PortFrontEnd::Stop(ExitStatus status, const std::string &reason, bool close_at_once) {
    if (view_.phase != PortPhase::Finished) {
        driver_.Session().CancelUnfinishedTransfer();
        Finish(status, reason);
    }
    if (close_at_once)
        ClosePort();
}

// Does not guard against a second call, so callers check the phase first. view_ is complete before
// the report sees it. After a success Done() stays false until the drain has closed the port.
void PortFrontEnd::Finish(ExitStatus status, const std::string &reason) {
    view_.phase = PortPhase::Finished;
    view_.result = status;
    view_.reason = reason;
    view_.seconds = Elapsed();
    if (status == ExitStatus::Success)
        drain_ticks_ = kDrainTicks;
    else
        ClosePort();
    report_.Finished(view_);
}

void PortFrontEnd::ClosePort() {
    driver_.Close();
}

// Entering the current phase again does nothing, so a resent image check or closing is not
// announced twice. Blocks is not announced here because Start reports it through Started.
void PortFrontEnd::EnterPhase(PortPhase phase) {
    if (view_.phase == phase)
        return;
    view_.phase = phase;
    if (phase == PortPhase::ImageCheck || phase == PortPhase::Closing)
        report_.PhaseChanged(view_);
}

double PortFrontEnd::Elapsed() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

// ---- PortListener -------------------------------------------------------------------------

void PortFrontEnd::OnOutcome(const UpgradeReport &report) {
    // A late outcome is dropped: the result given by a deadline, a lost port or a stop stands.
    if (view_.phase == PortPhase::Finished)
        return;
    view_.status = OneLine(OutcomeText(report).text);
    Finish(StatusForOutcome(report), view_.status);
}

// Send number 1 is the first try, so a block sent three times adds 2. The image check and the
// closing add to the same total.
void PortFrontEnd::OnBlockSent(int32_t, int32_t send_number) {
    if (send_number > 1)
        ++view_.resends;
}

void PortFrontEnd::OnBlockAcknowledged(int32_t done, int32_t count) {
    view_.status = OneLine(BlockAcknowledgedText(done, count).text);
    ++acknowledged_;
    view_.done = done;
    view_.count = count;
    report_.Progressed(view_);
}

void PortFrontEnd::OnImageCheckSent(int32_t send_number) {
    if (send_number > 1)
        ++view_.resends;
    EnterPhase(PortPhase::ImageCheck);
}

void PortFrontEnd::OnClosingSent(int32_t send_number) {
    if (send_number > 1)
        ++view_.resends;
    EnterPhase(PortPhase::Closing);
}

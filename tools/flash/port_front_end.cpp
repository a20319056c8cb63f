/*
 * Carries one firmware upgrade over one serial port, standing between the port and the upgrade
 * session. Open must succeed before Start; from then on Receive feeds incoming bytes to the
 * session, and Tick advances it and watches for a lost port or a passed deadline. The session
 * answers through the listener methods at the end, which write frames and keep view_, the state
 * handed to the report, up to date. Success, failure and stop all end in Finish.
 */
#include "tools/flash/port_front_end.h"

#include <cstdio>

namespace {

// The port reads at most one byte less than its buffer.
constexpr int kReadChunk = 4096;
// After the success, CMD_RUN still has to leave: up to a second for it.
constexpr int kDrainTicks = 100;

const char kPortLost[] = "串口已断开：设备已被拔出或断电，升级未完成！";

// Any phase other than ImageCheck and Closing reads as sending data. %g drops trailing zeros, so
// 30.0 prints as 30 and 1.5 as 1.5.
std::string DeadlineReason(double seconds, PortPhase phase) {
    const char *where = phase == PortPhase::ImageCheck ? "固件校验时"
                        : phase == PortPhase::Closing  ? "等待升级确认时"
                                                       : "发送数据时";
    char text[160];
    std::snprintf(text, sizeof text, "超过期限 %g 秒（%s），升级未完成！", seconds, where);
    return text;
}

} // namespace

// A run of CR and LF becomes one space, and a break at either end leaves none: "\r\nA\r\n\r\nB\n"
// becomes "A B". Other control bytes are dropped.
std::string OneLine(const std::string &text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up pass the 0x20 test where char is signed.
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

// Open tests unresolved_, not the number, so a target with com 0 needs a non-empty reason to be
// refused there.
PortFrontEnd::PortFrontEnd(const PortTarget &target, const FirmwareImage &image,
                           uint16_t source_crc, const PortSettings &settings, Waker &waker,
                           GangReport &report)
    : port_(waker), session_(*this, image), settings_(settings), report_(report),
      unresolved_(target.com == 0 ? target.reason : "") {
    session_.options = settings.engine;
    session_.source_crc = source_crc;
    view_.name = target.spec;
    view_.com = target.com;
    view_.device = target.device;
    view_.count = static_cast<int>(image.BlockCount());
    view_.block_size = image.block_size;
}

bool PortFrontEnd::Open() {
    // Set before anything can fail, because Finish reads Elapsed. The deadline therefore also
    // counts the time spent opening.
    start_ = Clock::now();
    if (!unresolved_.empty()) {
        Finish(ExitStatus::PortUnavailable, unresolved_);
        return false;
    }
    const std::string failure = port_.Open(view_.com, settings_.baud);
    if (!failure.empty()) {
        Finish(ExitStatus::PortUnavailable, "open fail：" + failure);
        return false;
    }
    port_open_ = true;
    return true;
}

void PortFrontEnd::Start() {
    EnterPhase(PortPhase::Blocks);
    report_.Started(view_);
    session_.StartUpgrade();
}

void PortFrontEnd::Receive(bool polled) {
    if (!port_open_ || (!port_.TakeDataWaiting() && !polled))
        return;
    char chunk[kReadChunk];
    // Bounded: a device that never stops talking still leaves room for the other ports.
    for (int reads = 0; reads < 16 && port_open_; ++reads) {
        const int count = port_.read(chunk, sizeof chunk);
        if (count <= 0)
            break;
        // A failing outcome reported from inside Feed closes the port, which is why the loop tests
        // port_open_ again. One call takes at most 16 reads of 4095 bytes, 65520 in all.
        session_.Feed(reinterpret_cast<const uint8_t *>(chunk), static_cast<size_t>(count));
    }
}

void PortFrontEnd::Tick() {
    if (!port_open_)
        return;
    if (view_.phase == PortPhase::Finished) {
        // Upgraded: the port closes once CMD_RUN has left.
        if (--drain_ticks_ <= 0 || !port_.OutputPending())
            ClosePort();
        return;
    }
    session_.Tick();
    // An outcome the session has just reported stands; the checks below would otherwise replace it
    // with a lost port or a deadline.
    if (view_.phase == PortPhase::Finished)
        return;
    if (port_.Lost()) {
        session_.CancelUnfinishedTransfer();
        Finish(ExitStatus::TransferFailed, kPortLost);
        return;
    }
    // A deadline of zero or less means none. Once it passes, a single acknowledged block makes the
    // result TransferFailed rather than NoAnswer.
    if (settings_.deadline_s > 0 && Elapsed() >= settings_.deadline_s) {
        session_.CancelUnfinishedTransfer();
        Finish(acknowledged_ > 0 ? ExitStatus::TransferFailed : ExitStatus::NoAnswer,
               DeadlineReason(settings_.deadline_s, view_.phase));
    }
}

// An earlier result is kept. For a port that is draining after success, close_at_once cuts the
// drain short.
void PortFrontEnd::Stop(ExitStatus status, const std::string &reason, bool close_at_once) {
    if (view_.phase != PortPhase::Finished) {
        session_.CancelUnfinishedTransfer();
        Finish(status, reason);
    }
    if (close_at_once)
        ClosePort();
}

// Does not check for an earlier finish, so callers must rule one out. On success the port stays
// open for Tick to drain; otherwise it is closed before the report hears of the end.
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
    if (!port_open_)
        return;
    port_.close();
    port_open_ = false;
}

// Resends call this again, and the early return keeps them from reporting the same phase twice.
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

// ---- SessionListener ----------------------------------------------------------------------

void PortFrontEnd::SendFrame(const uint8_t *frame, size_t length) {
    port_.write(reinterpret_cast<const char *>(frame), static_cast<int>(length));
}

// OnOutcome uses this text as the final reason, so the session has to show it before it reports
// the outcome.
void PortFrontEnd::ShowStatus(const char *text, int32_t) {
    view_.status = OneLine(text);
}

void PortFrontEnd::OnOutcome(const UpgradeReport &report) {
    if (view_.phase == PortPhase::Finished)
        return;
    switch (report.outcome) {
    case UpgradeOutcome::Upgraded:
        Finish(ExitStatus::Success, view_.status);
        return;
    case UpgradeOutcome::BlockGivenUp:
        Finish(report.blocks_acknowledged == 0 ? ExitStatus::NoAnswer : ExitStatus::TransferFailed,
               view_.status);
        return;
    case UpgradeOutcome::ImageCheckFailed:
    case UpgradeOutcome::ImageCheckUnanswered:
        Finish(ExitStatus::ImageCheckFailed, view_.status);
        return;
    case UpgradeOutcome::ClosingUnconfirmed:
        Finish(ExitStatus::ClosingUnconfirmed, view_.status);
        return;
    }
}

void PortFrontEnd::OnBlockSent(int32_t, int32_t send_number) {
    if (send_number > 1)
        ++view_.resends;
}

void PortFrontEnd::OnBlockAcknowledged(int32_t done, int32_t count) {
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

#include "tools/flash/station/slot.h"

#include "operations/device_models.h"
#include "operations/enum_names.h"
#include "operations/status_texts.h"

#include "protocol/frames.h"
#include "tools/flash/gang/port_front_end.h"
#include "tools/flash/station/station_record.h"

#include <cstdio>
#include <strings.h>

namespace {

// A node fresh from the system may refuse to open for a moment (its permissions are still
// being set): it is tried again this often, for this long.
constexpr auto kOpenAgain = std::chrono::milliseconds(100);
constexpr auto kOpenFor = std::chrono::seconds(1);
// The model and version are asked again every half second, for a block's time-out at most.
constexpr auto kAskAgain = std::chrono::milliseconds(500);
constexpr auto kAskFor = std::chrono::milliseconds(UpgradeSession::BLOCK_TIMEOUT_TICKS * 10);

const char kPortLost[] = "串口已断开：设备已被拔出或断电，升级未完成！";

std::string VersionText(uint8_t version_byte) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", version_byte / 100u, version_byte % 100u);
    return text;
}

} // namespace

const char *SlotStateKey(SlotState state) {
    static const char *const kKeys[] = {"empty",     "opening", "asking",  "writing",
                                        "recording", "shown",   "refused"};
    return EnumName(kKeys, state, "unknown");
}

Slot::Slot(const std::string &name, const FirmwareImage &image, const SlotSettings &settings,
           Waker &waker)
    : settings_(settings), driver_(*this, image) {
    driver_.Session().options = settings.engine;
    driver_.NotifyCallback([this, &waker] {
        data_waiting_ = true;
        waker.Wake();
    });
    view_.name = name;
    view_.count = static_cast<int>(image.BlockCount());
    sighting_.target.spec = name;
}

void Slot::See(const Sighting &sighting, bool may_start, const std::string &same_as) {
    const bool other_device = sighting.present && state_ != SlotState::Empty &&
                              sighting.target.device != sighting_.target.device;
    const bool gone = !sighting.present || other_device || (driver_.IsOpen() && driver_.Lost());
    if (gone && state_ != SlotState::Empty) {
        if (Busy()) {
            ClosePort();
            Finish(ExitStatus::TransferFailed, ToInt(ExitStatus::TransferFailed), kPortLost);
        } else if (state_ != SlotState::Recording) {
            Leave();
        }
        ClosePort();
    }
    if (state_ == SlotState::Recording) {
        sighting_.present = sighting_.present && !gone;
        return;
    }
    if (state_ == SlotState::Refused && same_as.empty())
        Enter(SlotState::Empty);
    if (state_ != SlotState::Empty || !sighting.present)
        return;
    sighting_ = sighting;
    view_.com = sighting.target.com;
    view_.device = sighting.target.device;
    if (!same_as.empty()) {
        view_.reason = "端口重复：" + view_.name + " 与 " + same_as + " 是同一个串口";
        Enter(SlotState::Refused);
        return;
    }
    if (may_start)
        Begin();
}

void Slot::Begin() {
    const bool announced = driver_.IsOpen();
    record_ = BeginAttempt(station_record_, sighting_);
    started_ = record_.attempt;
    view_.attempt = record_.attempt;
    view_.model.clear();
    view_.version.clear();
    view_.done = 0;
    view_.resends = 0;
    view_.seconds = 0;
    ++view_.attempts;
    acknowledged_ = 0;
    start_ = Clock::now();
    give_up_ = start_ + kOpenFor;
    Enter(SlotState::Opening);
    if (announced)
        Ask(); // the device announced itself on the open port; the session has answered it
    else
        TryOpen();
}

void Slot::TryOpen() {
    if (sighting_.target.com == 0) {
        Finish(ExitStatus::PortUnavailable, ToInt(ExitStatus::PortUnavailable),
               sighting_.target.reason);
        return;
    }
    const std::string failure = driver_.Open(sighting_.target.com, settings_.baud);
    if (!failure.empty()) {
        if (Clock::now() >= give_up_)
            Finish(ExitStatus::PortUnavailable, ToInt(ExitStatus::PortUnavailable),
                   "open fail：" + failure);
        else
            ask_again_ = Clock::now() + kOpenAgain;
        return;
    }
    // A device announces itself from the moment it is powered until it is answered; one that
    // announced before its port was open is answered now, as an announcement is, so that it
    // does not announce again after its upgrade and pass for a new device.
    driver_.Session().SendConnect();
    announced_ = false;
    Ask();
}

void Slot::Ask() {
    Enter(SlotState::Asking);
    give_up_ = Clock::now() + kAskFor;
    ask_again_ = Clock::now() + kAskAgain;
    driver_.Session().SendReadVersion();
}

void Slot::StartWriting() {
    Enter(SlotState::Writing);
    driver_.Session().StartUpgrade();
}

void Slot::Receive(bool polled, bool may_start) {
    if (!driver_.IsOpen() || (!data_waiting_.exchange(false) && !polled))
        return;
    driver_.ReadWaiting(); // bounded: a device that never stops talking leaves room for others
    // An announcement while an attempt runs, or before its record is written, belongs to it.
    if (announced_ && state_ == SlotState::Shown && may_start)
        Begin();
    announced_ = false;
}

void Slot::Tick() {
    const auto now = Clock::now();
    switch (state_) {
    case SlotState::Opening:
        if (now >= ask_again_)
            TryOpen();
        return;
    case SlotState::Asking:
        driver_.Tick();
        if (state_ != SlotState::Asking)
            return;
        if (now >= give_up_) {
            StartWriting(); // unanswered: recorded as such, and the upgrade goes on
        } else if (now >= ask_again_) {
            ask_again_ += kAskAgain;
            driver_.Session().SendReadVersion();
        }
        return;
    case SlotState::Writing:
        driver_.Tick();
        if (state_ == SlotState::Writing && driver_.Lost()) {
            ClosePort();
            // Gone: a port that comes back, even under the same name, brings a new attempt.
            sighting_.present = false;
            Finish(ExitStatus::TransferFailed, ToInt(ExitStatus::TransferFailed), kPortLost);
        }
        return;
    case SlotState::Shown:
    case SlotState::Recording:
        if (driver_.IsOpen())
            driver_.Tick();
        return;
    case SlotState::Empty:
    case SlotState::Refused:
        return;
    }
}

void Slot::Stop(int exit, const std::string &reason) {
    if (Busy()) {
        ClosePort();
        Finish(ExitStatus::Interrupted, exit, reason);
    }
    ClosePort();
}

void Slot::Finish(ExitStatus status, int exit, const std::string &reason) {
    view_.ended = true;
    view_.result = status;
    view_.exit = exit;
    view_.reason = OneLine(reason);
    view_.seconds = Elapsed();
    if (status == ExitStatus::Success)
        ++view_.upgraded;
    else
        ++view_.failed;
    EndAttempt(status, exit, view_.reason, view_.resends, view_.seconds, &record_);
    Enter(SlotState::Recording);
}

void Slot::Recorded() {
    if (state_ != SlotState::Recording)
        return;
    if (sighting_.present) {
        Enter(SlotState::Shown);
    } else {
        ClosePort();
        Enter(SlotState::Empty);
    }
}

void Slot::Leave() {
    ClosePort();
    sighting_ = Sighting{};
    sighting_.target.spec = view_.name;
    Enter(SlotState::Empty);
}

void Slot::ClosePort() {
    driver_.Close(); // an unfinished run is cancelled: no device takes a part of the image
}

void Slot::Enter(SlotState state) {
    state_ = state;
    view_.state = state;
    changed_ = true;
}

std::string Slot::TakeStarted() {
    std::string id;
    id.swap(started_);
    return id;
}

bool Slot::TakeChanged() {
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

double Slot::Elapsed() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

// ---- SessionListener ----------------------------------------------------------------------

void Slot::OnConnected() {
    announced_ = true;
}

void Slot::OnVersion(uint8_t model_code, uint8_t version_byte) {
    if (state_ != SlotState::Asking)
        return; // a late answer to an earlier question
    view_.version = record_.device_version = VersionText(version_byte);
    changed_ = true;
    if (const DeviceModel *known = ModelByCode(model_code)) {
        const std::string model = known->name;
        view_.model = record_.model = model;
        if (!settings_.model.empty() && strcasecmp(model.c_str(), settings_.model.c_str()) != 0) {
            Finish(ExitStatus::WrongModel, ToInt(ExitStatus::WrongModel),
                   "设备为 " + model + "，不是 " + settings_.model + "：未写入任何数据");
            return;
        }
    } else if (model_code != 0) {
        // A code this tool does not know: written down as the device gave it.
        view_.model = record_.model = "QZ-Unknow(" + std::to_string(model_code) + ")";
    }
    StartWriting();
}

void Slot::OnOutcome(const UpgradeReport &report) {
    if (state_ != SlotState::Writing)
        return;
    const ExitStatus status = StatusForOutcome(report);
    Finish(status, ToInt(status), OutcomeText(report).text);
}

void Slot::OnBlockSent(int32_t, int32_t send_number) {
    if (send_number > 1)
        ++view_.resends;
}

void Slot::OnBlockAcknowledged(int32_t done, int32_t count) {
    ++acknowledged_;
    view_.done = done;
    view_.count = count;
    changed_ = true;
}

void Slot::OnImageCheckSent(int32_t send_number) {
    if (send_number > 1)
        ++view_.resends;
}

void Slot::OnClosingSent(int32_t send_number) {
    if (send_number > 1)
        ++view_.resends;
}

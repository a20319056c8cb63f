#include "tools/flash/station/slot.h"

#include "operations/device_models.h"
#include "operations/enum_names.h"
#include "operations/status_texts.h"

#include "protocol/frames.h"
#include "tools/flash/gang/port_front_end.h"
#include "tools/flash/ports/port_forms.h"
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
    static const char *const kKeys[] = {"empty",     "opening", "asking", "writing",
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
    if (Holds()) {
        if (!sighting.present || (driver_.IsOpen() && driver_.Lost()))
            Lose();
        return; // its name is looked at again once the slot is empty
    }
    if (state_ == SlotState::Recording)
        return; // the device went; its record first
    if (sighting.target.ambiguous) {
        Take(sighting);
        Refuse(sighting.target.reason, false);
        return;
    }
    if (!sighting.present) {
        if (state_ != SlotState::Empty)
            Leave();
        Waiting(false);
        return;
    }
    if (!same_as.empty()) {
        Take(sighting);
        Refuse("端口重复：" + view_.name + " 与 " + same_as + " 是同一个串口", false);
        return;
    }
    const bool same_device =
        state_ != SlotState::Empty && sighting.target.device == sighting_.target.device;
    if (!may_start || (same_device && state_ == SlotState::Opening)) {
        Waiting(state_ == SlotState::Empty && !may_start);
        return; // opening is tried again on the tick
    }
    Waiting(false);
    const bool retry = same_device && state_ == SlotState::Refused && open_failed_;
    Take(sighting);
    if (!retry) {
        Enter(SlotState::Opening);
        give_up_ = Clock::now() + kOpenFor;
    }
    TryOpen();
}

void Slot::Waiting(bool waiting) {
    if (view_.waiting != waiting)
        changed_ = true;
    view_.waiting = waiting;
}

void Slot::Take(const Sighting &sighting) {
    sighting_ = sighting;
    view_.com = sighting.target.com;
    view_.device = sighting.target.device;
}

void Slot::TryOpen() {
    if (sighting_.target.com == 0) {
        Refuse(sighting_.target.reason, true);
        return;
    }
    const std::string failure = driver_.Open(sighting_.target.com, settings_.baud);
    if (failure.empty() && port_forms::ComDevice(sighting_.target.com) != sighting_.target.device) {
        // The number passed to another device between the look and the open: the next look
        // finds where the name leads now.
        Leave();
        return;
    }
    if (!failure.empty()) {
        if (state_ == SlotState::Opening && Clock::now() < give_up_)
            ask_again_ = Clock::now() + kOpenAgain;
        else
            Refuse("open fail：" + failure, true);
        return;
    }
    // A device announces itself from the moment it is powered until it is answered; one that
    // announced before its port was open is answered now, as an announcement is, so that it
    // does not announce again after its upgrade and pass for a new device.
    driver_.Session().SendConnect();
    announced_ = false;
    Begin();
}

void Slot::Refuse(const std::string &reason, bool open_failed) {
    open_failed_ = open_failed;
    Waiting(false);
    if (state_ == SlotState::Refused && view_.refusal == reason)
        return; // said once; tried again quietly
    Enter(SlotState::Refused);
    view_.refusal = reason;
}

void Slot::Begin() {
    record_ = BeginAttempt(station_record_, sighting_);
    started_ = record_.attempt;
    view_.attempt = record_.attempt;
    view_.present = true;
    announced_ = false;
    Waiting(false);
    view_.model.clear();
    view_.version.clear();
    view_.done = 0;
    view_.resends = 0;
    view_.seconds = 0;
    ++view_.attempts;
    acknowledged_ = 0;
    block_sent_ = closing_sent_ = false;
    start_ = Clock::now();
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
    if (!driver_.IsOpen())
        return;
    if (data_waiting_.exchange(false) || polled) {
        const bool after_ending = state_ == SlotState::Recording || state_ == SlotState::Shown;
        // Bounded: a device that never stops talking leaves room for others.
        driver_.ReadWaiting();
        // An announcement read while an attempt runs is its device's own, sent before it was
        // answered. One read after the ending is the next device's: answered already, that
        // device never announces again, so it waits here until the slot may start.
        if (!after_ending)
            announced_ = false;
        if (announced_)
            Waiting(true);
    }
    if (announced_ && state_ == SlotState::Shown && may_start)
        Begin();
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
        if (state_ == SlotState::Asking && driver_.Lost())
            Lose();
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
        if (state_ == SlotState::Writing && driver_.Lost())
            Lose();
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
    if (Attempting()) {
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

// The device the slot holds has gone. A port that comes back, even under the same name,
// brings a new attempt.
void Slot::Lose() {
    ClosePort();
    sighting_.present = false;
    view_.present = false;
    changed_ = true;
    if (Attempting())
        Finish(ExitStatus::TransferFailed, ToInt(ExitStatus::TransferFailed), kPortLost);
    else if (state_ == SlotState::Shown)
        Leave();
    // Recording: the slot is empty once the record is written
}

void Slot::Leave() {
    ClosePort();
    sighting_ = Sighting{};
    sighting_.target.spec = view_.name;
    view_.present = false;
    Enter(SlotState::Empty);
}

void Slot::ClosePort() {
    driver_.Close();    // an unfinished run is cancelled: no device takes a part of the image
    announced_ = false; // a device waiting here went with its port
    Waiting(false);
}

void Slot::Enter(SlotState state) {
    state_ = state;
    view_.state = state;
    view_.refusal.clear();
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
    // Asked before the first block; an answer that comes later still says which device is
    // being written, until the closing command has gone.
    if (state_ != SlotState::Asking && (state_ != SlotState::Writing || closing_sent_))
        return;
    view_.version = record_.device_version = VersionText(version_byte);
    changed_ = true;
    if (const DeviceModel *known = ModelByCode(model_code)) {
        const std::string model = known->name;
        view_.model = record_.model = model;
        if (!settings_.model.empty() && strcasecmp(model.c_str(), settings_.model.c_str()) != 0) {
            driver_.Session().CancelUnfinishedTransfer(); // no more blocks, and no closing
            Finish(ExitStatus::WrongModel, ToInt(ExitStatus::WrongModel), WrongModel(model));
            return;
        }
    } else if (model_code != 0) {
        // A code this tool does not know: written down as the device gave it.
        view_.model = record_.model = "QZ-Unknow(" + std::to_string(model_code) + ")";
    }
    if (state_ == SlotState::Asking)
        StartWriting();
}

// Why a device of another model is refused, and how much of the image it got.
std::string Slot::WrongModel(const std::string &model) const {
    const std::string head = "设备为 " + model + "，不是 " + settings_.model + "：";
    if (!block_sent_)
        return head + "未写入任何数据";
    return head + "已写入 " + std::to_string(acknowledged_) + " 块（共 " +
           std::to_string(view_.count) + " 块）后停止，未通知设备采用";
}

void Slot::OnOutcome(const UpgradeReport &report) {
    if (state_ != SlotState::Writing)
        return;
    const ExitStatus status = StatusForOutcome(report);
    Finish(status, ToInt(status), OutcomeText(report).text);
}

void Slot::OnBlockSent(int32_t, int32_t send_number) {
    block_sent_ = true;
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
    closing_sent_ = true;
    if (send_number > 1)
        ++view_.resends;
}

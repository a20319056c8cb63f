// One slot of a station: the place where devices appear one after another, and the state of
// the one there now. Its states:
//   Empty     nothing there; waiting for the port to appear
//   Opening   the port appeared; being opened (a node fresh from the system may refuse for a
//             moment, so it is tried again for up to a second). Not an attempt yet: a port
//             that does not open is never one
//   Asking    CMD_READ_VERSION out: the device's model and version, two seconds at most
//   Writing   blocks, image check, closing command
//   Recording the attempt has ended; the station appends its record to the journal
//   Shown     its result stays shown, the port open, until the device leaves (the port goes)
//             or announces itself anew (RPL_CONNECT), which starts the next attempt
//   Refused   the port cannot be used now: another slot names the same port, a usb: pattern
//             matches several adapters, or the port does not open. Looked at again at every
//             look, quietly, and the device is served once it can be
// From Asking until it leaves, the slot holds its device: the watch follows that device,
// never the slot's name again. The slot never waits: the station's loop feeds it bytes, the
// 10 ms tick and what the watch saw, on one thread.
#pragma once

#include "driver/port_driver.h"
#include "records/attempt_record.h"
#include "tools/flash/gang/waker.h"
#include "tools/flash/station/slot_watch.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

enum class SlotState { Empty, Opening, Asking, Writing, Recording, Shown, Refused };

struct SlotSettings {
    uint32_t baud = 19200;
    EngineOptions engine;
    std::string model; // --model as given ("QZ-Kite"); "" with --block
};

// What the outputs show of a slot.
struct SlotView {
    std::string name; // as named on the command line
    SlotState state = SlotState::Empty;
    int com = 0;
    std::string device;
    std::string attempt;        // the id of the attempt running or last ended
    std::string model, version; // as the device named them
    int done = 0, count = 0;    // blocks acknowledged, of the image's
    // The device of the running or last attempt is in the slot: from the attempt's start
    // until the device leaves (it may leave while its record is being written).
    bool present = false;
    // A board is there that the slot serves once the station takes attempts again (its
    // journal holds records): it appeared, or announced itself after the last ending. The
    // board there now is not the one that ended.
    bool waiting = false;
    // The last ended attempt: `ended` once one has, its result, exit status and text.
    bool ended = false;
    ExitStatus result = ExitStatus::Success;
    int exit = 0;
    std::string reason;
    std::string refusal; // why the slot is refused; "" unless it is
    int resends = 0;
    double seconds = 0;
    int attempts = 0, upgraded = 0, failed = 0;
};

class Slot : public PortListener {
public:
    using Clock = std::chrono::steady_clock;

    Slot(const std::string &name, const FirmwareImage &image, const SlotSettings &settings,
         Waker &waker);
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;

    // What the watch saw at this slot. `may_start`: the station takes new attempts (its
    // journal is writable); `same_as` names another slot holding this device, "" for none.
    void See(const Sighting &sighting, bool may_start, const std::string &same_as);
    // The slot holds the device of its last sighting: the watch follows that device.
    bool Holds() const {
        return sighting_.present &&
               (Attempting() || state_ == SlotState::Recording || state_ == SlotState::Shown);
    }
    // Hands the session whatever bytes wait; `polled` reads even when no wake-up said so.
    void Receive(bool polled, bool may_start);
    // The 10 ms tick.
    void Tick();
    // The station ends: an unfinished attempt ends as `status` and every port closes at once.
    // The device is never told to take a partial image.
    void Stop(int exit, const std::string &reason);

    // An ended attempt waiting for its record, or nullptr.
    const AttemptRecord *Ending() const {
        return state_ == SlotState::Recording ? &record_ : nullptr;
    }
    // Its record is on the disk: the slot shows the result and waits.
    void Recorded();
    // The id of an attempt that began since the last call, "" when none did.
    std::string TakeStarted();

    // An attempt runs: its record is yet to come.
    bool Attempting() const { return state_ == SlotState::Asking || state_ == SlotState::Writing; }
    const SlotView &View() const { return view_; }
    // The view changed since the last call.
    bool TakeChanged();

    // An AttemptRecord template holding what every attempt shares.
    void SetStationRecord(const AttemptRecord &record) { station_record_ = record; }

    // PortListener
    void OnOutcome(const UpgradeReport &report) override;
    void OnBlockSent(int32_t block_index, int32_t send_number) override;
    void OnBlockAcknowledged(int32_t done, int32_t count) override;
    void OnImageCheckSent(int32_t send_number) override;
    void OnClosingSent(int32_t send_number) override;
    void OnVersion(uint8_t model_code, uint8_t version_byte) override;
    void OnConnected() override;

private:
    void Take(const Sighting &sighting);
    void Waiting(bool waiting);
    void TryOpen();
    void Refuse(const std::string &reason, bool open_failed);
    void Begin();
    void Ask();
    void StartWriting();
    std::string WrongModel(const std::string &model) const;
    void Finish(ExitStatus status, int exit, const std::string &reason);
    void Lose();
    void Leave();
    void ClosePort();
    void Enter(SlotState state);
    double Elapsed() const;

    SlotSettings settings_;
    PortDriver driver_;
    // Set by the port's receive thread when bytes wait.
    std::atomic<bool> data_waiting_{false};
    SlotState state_ = SlotState::Empty;
    SlotView view_;
    Sighting sighting_;
    AttemptRecord station_record_, record_;
    std::string started_; // an attempt's id not yet taken by TakeStarted
    bool changed_ = true;
    bool announced_ = false;   // the session answered an announcement since the last look
    bool open_failed_ = false; // refused because the port does not open: tried again quietly
    Clock::time_point start_, give_up_, ask_again_;
    int acknowledged_ = 0;
    bool block_sent_ = false, closing_sent_ = false;
};

const char *SlotStateKey(SlotState state);

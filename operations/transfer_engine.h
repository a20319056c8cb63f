// The block transfer engine: one run of an image into one device. The image goes out one
// block at a time on the 10 ms tick; a block that stays unacknowledged is sent again after its
// time-out, at most BLOCK_RETRIES more times. Once every block is acknowledged the device's
// CRC of the image is checked (CMD_VERIFY), then the device is told to take the image
// (CMD_UPGRADE_VERSION), and once it confirms, to run it (CMD_RUN).
//
// An acknowledgement names the command, never the block, so the engine takes one only when
// it can belong to this run: a block's only while that block is out and waiting for it, the
// closing confirmation only while this run waits for it. The image check before closing
// turns any block that an extra acknowledgement skipped into a failed check, never into a
// false success.
#pragma once

#include "operations/firmware_image.h"
#include "operations/session_listener.h"

#include <cstddef>
#include <cstdint>

struct EngineOptions {
    // When a block leaves, the first at the start and each next after an acknowledgement: on
    // the next 10 ms tick, or at once.
    enum class Pacing { NextTick, OnAcknowledgement };
    Pacing pacing = Pacing::NextTick;
    // Re-sends of the closing command after its time-out.
    int32_t closing_resends = 0;
    // The line's rate, so that a time-out covers a slow frame's own wire time; 0 = unknown.
    uint32_t line_baud = 0;
};

// The frames the engine sends, built by its session.
class EngineLink {
public:
    virtual ~EngineLink() = default;
    virtual void SendBlock(uint8_t block_number, const uint8_t *data, unsigned size) = 0;
    virtual void SendImageCheck() = 0; // CMD_VERIFY with the image's length
    virtual void SendClosing() = 0;    // CMD_UPGRADE_VERSION
    virtual void SendRun() = 0;        // CMD_RUN
};

class TransferEngine {
public:
    // Re-sends of a block after its first send, and the ticks each send waits for its
    // acknowledgement (more on a slow line, see TimeoutTicksFor).
    static constexpr int32_t BLOCK_RETRIES = 5;
    static constexpr int32_t BLOCK_TIMEOUT_TICKS = 200;
    // From this rate up a frame's wire time is small beside the time-out.
    static constexpr uint32_t FULL_TIMEOUT_FROM_BAUD = 19200;

    TransferEngine(const FirmwareImage &image, const EngineOptions &options, EngineLink &link,
                   SessionListener &listener);

    // Arms block 0; it leaves on the next tick (at once when paced on acknowledgements).
    // Nothing without an image; refused when the image is too long for the block size of the
    // moment. Ends whatever run came before.
    void Start();
    // Sends what is armed and counts the time-outs down.
    void Tick();
    // Ends an unfinished run (the image or the port changed): nothing more goes out for it
    // and none of its late answers counts. Returns whether a run was unfinished.
    bool Cancel();

    // The device's answers, by what they acknowledge.
    void OnBlockAcknowledged();
    void OnClosingConfirmed();
    void OnImageCrc(uint16_t device_crc, bool matches);

    // True while blocks are going out (armed, or waiting with re-sends left).
    bool Busy() const;
    // True from a start until the run has ended one way or another.
    bool RunUnfinished() const;
    // The time-out of a frame of that many bytes, in ticks.
    int32_t TimeoutTicksFor(size_t frame_bytes) const;

private:
    enum class RunPhase : uint8_t {
        Idle,       // no run: before the first start, or after a cancellation
        Blocks,     // blocks going out (also once given up: a late acknowledgement revives it)
        ImageCheck, // waiting for the device's CRC of the image (also late, once unanswered)
        Closing,    // waiting for the closing command's confirmation (also late, once unconfirmed)
        Ended,      // upgraded, or the image check failed
    };

    // Where the run stands.
    struct RunState {
        RunPhase phase = RunPhase::Idle;
        int32_t block_index = 0; // the block going out, 0-based; block_count once all are through
        int32_t block_count = 0;
        bool block_armed = false; // the current block leaves on the next tick
        bool block_out = false;   // the current block is out, waiting for its acknowledgement
        int32_t sends_of_block = 0;
        int32_t retries_left = 0;
        int32_t timeout_ticks = 0;
        int32_t acks_this_run = 0;
        // The image check or the closing command went unanswered and its ending was named; the
        // device may still answer late.
        bool waiting_late = false;
        // This run's ending has been reported.
        bool ending_reported = false;
    };

    void SendArmedBlock();
    void CountDownBlock();
    void CountDownFollowUp();
    void SendFollowUp();
    void BeginFollowUp(RunPhase phase, int32_t resends);
    void ReportEnding(UpgradeOutcome outcome, uint16_t device_crc = 0);

    const FirmwareImage &image_;
    const EngineOptions &options_;
    EngineLink &link_;
    SessionListener &listener_;
    RunState state_;
    // The image check or the closing command: a re-send armed for the next tick, the ticks
    // left to wait, the re-sends left and the sends so far.
    bool follow_up_armed_ = false;
    int32_t follow_up_ticks_ = 0;
    int32_t follow_up_retries_ = 0;
    int32_t follow_up_sends_ = 0;
};

// What an upgrade session tells its front end. The session reports, it never prints, shows
// or writes to a port itself: the window turns these calls into status-line texts and port
// writes, the command line into port writes, progress lines, JSON records and exit codes.
//
// Contract:
// - Every call is made synchronously from inside a call into the session (Feed, Tick,
//   StartUpgrade, a Send..., a reply action), on the thread that made that call. A session
//   is used from one thread at a time; several sessions may run on one thread or on several.
// - A listener must not destroy its session from inside a call; it may call the session's
//   Send... operations and CancelUnfinishedTransfer.
// - Each run of StartUpgrade ends in at most one outcome, reported once through OnOutcome
//   (a late acknowledgement that revives a given-up transfer may later end it once more).
#pragma once

#include <cstddef>
#include <cstdint>

enum class UpgradeOutcome {
    Upgraded,             // the device confirmed the closing command and was told to run
    BlockGivenUp,         // a block stayed unanswered after its last re-send
    ImageCheckFailed,     // the device's CRC of the image matched the file's over neither span
    ImageCheckUnanswered, // the image check stayed unanswered after its last re-send
    ClosingUnconfirmed,   // the closing command stayed unconfirmed after its time-outs
};

struct UpgradeReport {
    UpgradeOutcome outcome = UpgradeOutcome::Upgraded;
    int32_t block_index = 0; // the block given up (0-based), or the block count
    int32_t block_count = 0;
    int32_t blocks_acknowledged = 0; // acknowledgements taken in this run
    uint16_t device_crc = 0;         // ImageCheckFailed: the device's answer
    uint16_t image_crc = 0;          // ImageCheckFailed: the file's CRC over its length
};

class SessionListener {
public:
    virtual ~SessionListener() = default;

    // A whole frame for the device, to be written to the port in one write. The bytes are
    // valid only during the call.
    virtual void SendFrame(const uint8_t *frame, size_t length) = 0;
    // A status text in UTF-8 and the 100 ms status ticks it stays; STATUS_KEEP keeps it.
    virtual void ShowStatus(const char *text, int32_t ticks) = 0;
    // A run has ended; see UpgradeReport.
    virtual void OnOutcome(const UpgradeReport &report) = 0;

    // Progress, for front ends that count. Each has nothing to do by default.
    // A block went out; send_number 1 is its first send, 2 and up are re-sends.
    virtual void OnBlockSent(int32_t /*block_index*/, int32_t /*send_number*/) {}
    // The device accepted a block: `done` of `count` blocks are through.
    virtual void OnBlockAcknowledged(int32_t /*done*/, int32_t /*count*/) {}
    // The device asked for the image check, or sent the closing command: name the phase.
    virtual void OnImageCheckSent(int32_t /*send_number*/) {}
    virtual void OnClosingSent(int32_t /*send_number*/) {}
    // The device's model and version (RPL_VERSION), and its CRC of the image (RPL_VERIFY).
    virtual void OnVersion(uint8_t /*model_code*/, uint8_t /*version_byte*/) {}
    virtual void OnDeviceCrc(uint16_t /*device_crc*/, bool /*matches*/) {}
    // The device announced itself (RPL_CONNECT) and the session has answered it.
    virtual void OnAnnounced() {}
};

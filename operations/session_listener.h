// What an upgrade session tells its front end. The session reports facts, never texts: the
// frames to write, the progress of a run, its ending, and the device's answers. The window
// turns them into status-line texts (status_texts.h), the command line into progress lines,
// JSON records and exit codes.
//
// Contract:
// - Every call is made synchronously from inside a call into the session (Feed, Tick,
//   StartUpgrade, a Send..., CancelUnfinishedTransfer), on the thread that made that call. A
//   session is used from one thread at a time; several sessions may run on one thread or on
//   several.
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
    uint16_t image_crc = 0;          // the file's CRC over its length
};

// Why StartUpgrade did not start a run.
enum class StartRefusal {
    ImageTooLong, // the image needs more blocks than the block size of the moment can number
};

class SessionListener {
public:
    virtual ~SessionListener() = default;

    // A whole frame for the device, to be written to the port in one write. The bytes are
    // valid only during the call.
    virtual void SendFrame(const uint8_t *frame, size_t length) = 0;
    // A run has ended; see UpgradeReport.
    virtual void OnOutcome(const UpgradeReport &report) = 0;

    // Everything else has nothing to do by default.
    virtual void OnStartRefused(StartRefusal /*why*/) {}
    // A block went out; send_number 1 is its first send, 2 and up are re-sends.
    virtual void OnBlockSent(int32_t /*block_index*/, int32_t /*send_number*/) {}
    // The device accepted a block: `done` of `count` blocks are through.
    virtual void OnBlockAcknowledged(int32_t /*done*/, int32_t /*count*/) {}
    // The engine asked for the image check, or sent the closing command.
    virtual void OnImageCheckSent(int32_t /*send_number*/) {}
    virtual void OnClosingSent(int32_t /*send_number*/) {}
    // The device's model and version (RPL_VERSION).
    virtual void OnVersion(uint8_t /*model_code*/, uint8_t /*version_byte*/) {}
    // The device's CRC of its image (RPL_VERIFY) and the file's CRC over the span it matched,
    // or over the image's length when it matched none.
    virtual void OnDeviceCrc(uint16_t /*device_crc*/, uint16_t /*image_crc*/, bool /*matches*/) {}
    // The device announced itself (RPL_CONNECT) and has been answered.
    virtual void OnConnected() {}
};

// One device on one port: the receive parser, the block transfer engine, the device queries
// and the transmit buffer, with no window and no program-wide state, so several sessions run
// side by side in one process. The session never blocks and never waits: the front end feeds
// it the port's bytes and a 10 ms tick, and hears back through its SessionListener
// (session_listener.h states the contract: which calls come when, from which thread).
//
// The engine: the image goes to the device one block at a time. A block that stays
// unacknowledged is sent again after its time-out, at most BLOCK_RETRIES more times. After
// the last block's acknowledgement the device is told to take the new image
// (CMD_UPGRADE_VERSION), and once it confirms, to run it (CMD_RUN). Where an acknowledgement
// may have been a stale one (some block went out twice, or an earlier run was cut short), or
// where the front end always wants it, the device's CRC of the image is checked first.
#pragma once

#include "operations/firmware_image.h"
#include "operations/session_listener.h"
#include "protocol/frames.h"
#include "protocol/rx_parser.h"

#include <cstdint>

// Ticks of the status countdown (100 ms) that keep a text until the next one.
constexpr int32_t STATUS_KEEP = 9999;

struct EngineOptions {
    // When the next block leaves after an acknowledgement: on the next 10 ms tick, or at once.
    enum class Pacing { NextTick, OnAcknowledgement };
    Pacing pacing = Pacing::NextTick;
    // Check the device's CRC of the image before every closing command, not only when an
    // acknowledgement may have been stale.
    bool always_check_image = false;
    // Re-sends of the closing command after its time-out.
    int32_t closing_resends = 0;
    // The line's rate, so that a time-out covers a slow frame's own wire time; 0 = unknown.
    uint32_t line_baud = 0;
};

// The name a device's model code stands for ("Kite" for 40); nullptr for a code not known.
const char *DeviceModelName(uint8_t code);

enum class LateAnswer : uint8_t { None, ImageCheck, Closing };

// Everything the engine counts, open to front ends and tests that look at it.
struct TransferState {
    int32_t block_count = 0;
    const uint8_t *block_data = nullptr;
    int32_t send_block = 0; // 1: the current block leaves on the next tick
    int32_t retries_left = 0;
    int32_t timeout_ticks = 0;
    int32_t block_index = 0;
    // Whether a data block's acknowledgement may advance the transfer: set by a start,
    // cleared by a cancellation, false before the first start.
    bool accept_block_acks = false;
    // Sends of the current block in this run.
    int32_t sends_of_block = 0;
    // Some block of this run went out more than once (or an earlier run was cut short), so
    // an acknowledgement may have been an extra copy's, taken for the next block's.
    bool ack_may_be_stale = false;
    // CMD_VERIFY has gone out for the image check; its reply decides.
    bool awaiting_image_check = false;
    // The engine told the device to take the image and waits for its confirmation.
    bool awaiting_closing = false;
    // The image check or the closing command: a re-send armed for the next tick, the ticks
    // left to wait, the re-sends left and the sends so far.
    bool follow_up_armed = false;
    int32_t follow_up_ticks = 0;
    int32_t follow_up_retries = 0;
    int32_t follow_up_sends = 0;
    int32_t acks_this_run = 0;
    // The image check or the closing command ended unanswered, and the device may still
    // answer it late: a matching CRC still closes, a confirmation still counts as upgraded.
    LateAnswer late_answer = LateAnswer::None;
    // This run's ending has been reported.
    bool ending_reported = false;
};

class UpgradeSession {
public:
    // Re-sends of a block after its first send, and the ticks each send waits for its
    // acknowledgement (more on a slow line, see TimeoutTicksFor).
    static constexpr int32_t BLOCK_RETRIES = 5;
    static constexpr int32_t BLOCK_TIMEOUT_TICKS = 200;
    // From this rate up a frame's wire time is small beside the time-out.
    static constexpr uint32_t FULL_TIMEOUT_FROM_BAUD = 19200;

    // The image is the front end's: it may change between runs (a new file chosen), and the
    // front end cancels an unfinished transfer when it does.
    UpgradeSession(SessionListener &listener, const FirmwareImage &image);
    UpgradeSession(const UpgradeSession &) = delete;
    UpgradeSession &operator=(const UpgradeSession &) = delete;

    EngineOptions options;

    // ---- Receiving ----
    // Bytes read from the port, in order; each valid reply is acted on before the next byte.
    void Feed(const uint8_t *bytes, size_t count);
    // The 10 ms tick: the parser's gap count, then the engine's tick.
    void Tick();

    // ---- The engine ----
    // Arms block 0 of the image; the first block leaves on the next tick. Nothing without an
    // image; "文件长度超出范围！" when the image is too long for the block size of the moment.
    void StartUpgrade();
    // The engine's half of the tick: send what is armed, count the time-outs down.
    void OnTransferTick();
    // True while blocks are going out (armed, or waiting with re-sends left).
    bool TransferBusy() const;
    // True from a start until the run has ended one way or another.
    bool RunUnfinished() const;
    // The image or block size of a transfer changed: a transfer that has not finished is
    // cancelled and its late acknowledgements ignored until the next start. Shows nothing;
    // returns whether a transfer was cancelled, so the caller can say so.
    bool CancelUnfinishedTransfer();
    // The time-out of a frame of that many bytes, in ticks.
    int32_t TimeoutTicksFor(size_t frame_bytes) const;

    // ---- Command frames: each built in this session's transmit buffer and sent whole ----
    void SendDataBlock(uint8_t command, uint8_t block_number, const uint8_t *data, unsigned size);
    void SendVerify(); // carries the image's length
    void SendSaveParams();
    void SendReadVersion();
    void SendUpgradeVersion();
    void SendRun();

    // ---- Reply actions, on the reply standing in the parser's buffer ----
    void DispatchReply();
    void OnBlockAck();
    void OnVersionReply();
    void OnVerifyReply();
    void OnConnectReply();

    // Whether the device's CRC is the image's, over its length or its whole blocks; the first
    // span is `source_crc`, which the front end sets when it loads the image.
    bool ImageCrcMatches(uint16_t device_crc) const;

    RxParser parser;
    TransferState transfer;
    uint16_t source_crc = 0;
    uint8_t tx_buffer[TX_BUFFER_SIZE] = {};

private:
    void WriteFrame(size_t length);
    void SendArmedBlock();
    void CountDownBlock();
    void CountDownFollowUp();
    void SendFollowUp();
    // The last block is acknowledged: the device is told to take the image, after the check
    // of its CRC where an acknowledgement may have been stale or the front end asks for it.
    void FinishImage();
    void SendClosing();
    // The device's CRC of the image has come for the engine's check.
    void OnImageChecked(uint16_t device_crc);
    void ReportEnding(UpgradeOutcome outcome, uint16_t device_crc = 0);
    void ShowStatusFormat(int32_t ticks, const char *format, ...)
        __attribute__((format(printf, 3, 4)));

    SessionListener &listener_;
    const FirmwareImage &image_;
};

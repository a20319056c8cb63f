// One device on one port: the receive parser, the block transfer engine, the device queries
// and the transmit buffer, with no window and no program-wide state, so several sessions run
// side by side in one process. The session never blocks and never waits: the front end feeds
// it the port's bytes and a 10 ms tick, and hears back through its SessionListener
// (session_listener.h states the contract: which calls come when, from which thread).
#pragma once

#include "operations/firmware_image.h"
#include "operations/session_listener.h"
#include "operations/transfer_engine.h"
#include "protocol/frames.h"
#include "protocol/rx_parser.h"

#include <cstdint>

class UpgradeSession : private EngineLink {
public:
    static constexpr int32_t BLOCK_RETRIES = TransferEngine::BLOCK_RETRIES;
    static constexpr int32_t BLOCK_TIMEOUT_TICKS = TransferEngine::BLOCK_TIMEOUT_TICKS;

    // The image is the front end's: it may change between runs (a new file chosen), and the
    // front end cancels an unfinished transfer when it does.
    UpgradeSession(SessionListener &listener, const FirmwareImage &image);
    UpgradeSession(const UpgradeSession &) = delete;
    UpgradeSession &operator=(const UpgradeSession &) = delete;

    // How the engine paces and waits; set before a run starts.
    EngineOptions options;

    // ---- Receiving ----
    // Bytes read from the port, in order; each valid reply is acted on before the next byte.
    void Feed(const uint8_t *bytes, size_t count);
    // The 10 ms tick: the parser's gap count, then the engine's tick.
    void Tick();

    // ---- The engine ----
    // Starts a run from block 0; the first block leaves on the next tick.
    void StartUpgrade() { engine_.Start(); }
    // The image, block size or port changed: a run that has not finished is ended and its
    // late answers ignored until the next start. Shows nothing; returns whether a run was
    // unfinished, so the caller can say so.
    bool CancelUnfinishedTransfer() { return engine_.Cancel(); }
    // True while blocks are going out (armed, or waiting with re-sends left).
    bool TransferBusy() const { return engine_.Busy(); }
    // True from a start until the run has ended one way or another.
    bool RunUnfinished() const { return engine_.RunUnfinished(); }
    int32_t TimeoutTicksFor(size_t frame_bytes) const { return engine_.TimeoutTicksFor(frame_bytes); }

    // ---- Command frames: each built in this session's transmit buffer and sent whole ----
    void SendDataBlock(uint8_t command, uint8_t block_number, const uint8_t *data, unsigned size);
    void SendVerify(); // carries the image's length
    void SendSaveParams();
    void SendReadVersion();
    void SendUpgradeVersion();
    void SendRun() override; // also the engine's last command
    void SendConnect();      // the answer to a device's announcement

private:
    // EngineLink
    void SendBlock(uint8_t block_number, const uint8_t *data, unsigned size) override;
    void SendImageCheck() override { SendVerify(); }
    void SendClosing() override { SendUpgradeVersion(); }

    void WriteFrame(size_t length);
    // The reply standing in the parser's buffer, by its type.
    void DispatchReply();
    void OnBlockAck();
    void OnVersionReply();
    void OnVerifyReply();
    void OnConnectReply();

    SessionListener &listener_;
    const FirmwareImage &image_;
    TransferEngine engine_;
    RxParser parser_;
    uint8_t tx_buffer_[TX_BUFFER_SIZE] = {};
};

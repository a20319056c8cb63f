// The session's frame: construction, receiving, the tick, the command frames it sends and the
// dispatch of replies.
#include "operations/upgrade_session.h"

UpgradeSession::UpgradeSession(SessionListener &listener, const FirmwareImage &image)
    : listener_(listener), image_(image), engine_(image, options, *this, listener) {}

void UpgradeSession::Feed(const uint8_t *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // A reply is acted on before the rest of the chunk is parsed.
        if (parser_.Feed(bytes[i])) {
            DispatchReply();
            parser_.ResetBuffer();
        }
    }
}

void UpgradeSession::Tick() {
    parser_.IdleTick();
    engine_.Tick();
}

// ---- Command frames ---------------------------------------------------------------------------

void UpgradeSession::WriteFrame(size_t length) {
    // A frame that did not fit was not built: better nothing on the line than a wrong byte.
    if (length == 0)
        return;
    listener_.SendFrame(tx_buffer_, length);
}

void UpgradeSession::SendDataBlock(uint8_t command, uint8_t block_number, const uint8_t *data,
                                   unsigned size) {
    WriteFrame(BuildDataBlockFrame(tx_buffer_, sizeof tx_buffer_, command, block_number, data,
                                   size));
}

void UpgradeSession::SendBlock(uint8_t block_number, const uint8_t *data, unsigned size) {
    SendDataBlock(CMD_DATA_BLOCK, block_number, data, size);
}

void UpgradeSession::SendVerify() {
    WriteFrame(BuildVerifyFrame(tx_buffer_, sizeof tx_buffer_, image_.length));
}

void UpgradeSession::SendSaveParams() {
    WriteFrame(BuildSaveParamsFrame(tx_buffer_, sizeof tx_buffer_));
}

void UpgradeSession::SendReadVersion() {
    WriteFrame(BuildShortCommandFrame(tx_buffer_, sizeof tx_buffer_, CMD_READ_VERSION));
}

void UpgradeSession::SendUpgradeVersion() {
    WriteFrame(BuildShortCommandFrame(tx_buffer_, sizeof tx_buffer_, CMD_UPGRADE_VERSION));
}

void UpgradeSession::SendConnect() {
    WriteFrame(BuildShortCommandFrame(tx_buffer_, sizeof tx_buffer_, CMD_CONNECT));
}

void UpgradeSession::SendRun() {
    WriteFrame(BuildShortCommandFrame(tx_buffer_, sizeof tx_buffer_, CMD_RUN));
}

// ---- Replies ----------------------------------------------------------------------------------

void UpgradeSession::DispatchReply() {
    switch (parser_.Buffer()[RX_POS_TYPE]) {
    case RPL_VERIFY:
        OnVerifyReply();
        break;
    case RPL_VERSION:
        OnVersionReply();
        break;
    case RPL_CONNECT:
        OnConnectReply();
        break;
    case RPL_BLOCK_ACK:
        OnBlockAck();
        break;
    default:
        // Replies of other types are valid frames with nothing to act on.
        break;
    }
}

void UpgradeSession::OnBlockAck() {
    // The acknowledgement names the command it answers, never the block.
    switch (parser_.Buffer()[RX_POS_PAYLOAD]) {
    case CMD_DATA_BLOCK:
        engine_.OnBlockAcknowledged();
        break;
    case CMD_UPGRADE_VERSION:
        engine_.OnClosingConfirmed();
        break;
    default:
        break;
    }
}

// The session's frame: construction, receiving, the tick, and the command frames it sends.
#include "operations/upgrade_session.h"

#include "protocol/crc16.h"

#include <cstdarg>
#include <cstdio>

UpgradeSession::UpgradeSession(SessionListener &listener, const FirmwareImage &image)
    : listener_(listener), image_(image) {
}

void UpgradeSession::Feed(const uint8_t *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // A reply is acted on before the rest of the chunk is parsed.
        if (parser.Feed(bytes[i])) {
            DispatchReply();
            parser.ResetBuffer();
        }
    }
}

void UpgradeSession::Tick() {
    parser.IdleTick();
    OnTransferTick();
}

void UpgradeSession::ShowStatusFormat(int32_t ticks, const char *format, ...) {
    // The session's own texts are short: no path or file name is ever formatted here.
    char text[512];
    va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (needed < 0)
        text[0] = '\0';
    listener_.ShowStatus(text, ticks);
}

// ---- Command frames ---------------------------------------------------------------------------

void UpgradeSession::WriteFrame(size_t length) {
    // A frame that did not fit was not built: better nothing on the line than a wrong byte.
    if (length == 0)
        return;
    listener_.SendFrame(tx_buffer, length);
}

void UpgradeSession::SendDataBlock(uint8_t command, uint8_t block_number, const uint8_t *data,
                                   unsigned size) {
    WriteFrame(BuildDataBlockFrame(tx_buffer, sizeof tx_buffer, command, block_number, data, size));
}

void UpgradeSession::SendVerify() {
    WriteFrame(BuildVerifyFrame(tx_buffer, sizeof tx_buffer, image_.length));
}

void UpgradeSession::SendSaveParams() {
    WriteFrame(BuildSaveParamsFrame(tx_buffer, sizeof tx_buffer));
}

void UpgradeSession::SendReadVersion() {
    WriteFrame(BuildShortCommandFrame(tx_buffer, sizeof tx_buffer, CMD_READ_VERSION));
}

void UpgradeSession::SendUpgradeVersion() {
    WriteFrame(BuildShortCommandFrame(tx_buffer, sizeof tx_buffer, CMD_UPGRADE_VERSION));
}

void UpgradeSession::SendRun() {
    WriteFrame(BuildShortCommandFrame(tx_buffer, sizeof tx_buffer, CMD_RUN));
}

// ---- Replies ----------------------------------------------------------------------------------

void UpgradeSession::DispatchReply() {
    switch (parser.Buffer()[RX_POS_TYPE]) {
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

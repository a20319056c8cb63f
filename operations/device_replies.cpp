// The actions on the device's single replies: its model and version, its CRC of the image it
// holds, and its connect announcement. Replies are not paired with requests: each is acted on
// whenever it arrives, asked for or not.
#include "operations/upgrade_session.h"

void UpgradeSession::OnVersionReply() {
    const uint8_t *reply = parser_.Buffer();
    listener_.OnVersion(reply[RX_POS_PAYLOAD], reply[RX_POS_PAYLOAD + 1]);
}

void UpgradeSession::OnVerifyReply() {
    const uint8_t *reply = parser_.Buffer();
    const uint16_t device_crc =
        static_cast<uint16_t>(reply[RX_POS_PAYLOAD] | (reply[RX_POS_PAYLOAD + 1] << 8));
    const bool matches = image_.CrcMatches(device_crc);
    // The file's CRC shown is that of the span the device's answer matched, the image's
    // length otherwise.
    listener_.OnDeviceCrc(device_crc, matches ? device_crc : image_.Crc(), matches);
    // The engine may be waiting for this CRC before the device takes the image.
    engine_.OnImageCrc(device_crc, matches);
}

void UpgradeSession::OnConnectReply() {
    // The device waits for this answer before it stops announcing itself, so it goes out
    // before anything is shown.
    SendConnect();
    listener_.OnConnected();
}

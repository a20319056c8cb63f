// The actions on the device's single replies: its model and version, its CRC of the image it
// holds, and its connect announcement. Replies are not paired with requests: each is acted on
// whenever it arrives, asked for or not.
#include "operations/upgrade_session.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr uint8_t MODEL_UNREAD = 0; // the device could not read its own model
constexpr int CONNECT_TEXT_TICKS = 30;

const char *ModelNameFor(uint8_t code) {
    const char *name = DeviceModelName(code);
    return name ? name : "Unknow";
}

} // namespace

const char *DeviceModelName(uint8_t code) {
    struct ModelName {
        uint8_t code;
        const char *name;
    };
    static constexpr ModelName MODEL_NAMES[] = {
        {2, "Bridge"},  {30, "Wren"},  {31, "Robin"}, {40, "Kite"},  {41, "Heron"},
        {42, "Otter2"}, {43, "Finch"}, {49, "Ibis"},  {51, "Otter"},
    };
    for (const ModelName &model : MODEL_NAMES)
        if (model.code == code)
            return model.name;
    return nullptr;
}

void UpgradeSession::OnVersionReply() {
    const uint8_t model_code = parser.Buffer()[RX_POS_PAYLOAD];
    const uint8_t version_byte = parser.Buffer()[RX_POS_PAYLOAD + 1];
    listener_.OnVersion(model_code, version_byte);
    if (model_code == MODEL_UNREAD) {
        listener_.ShowStatus("读取设备信息失败", STATUS_KEEP);
        return;
    }
    // The version is in hundredths and shows with two decimals, 105 as "1.05". Formatted from
    // the integer so the decimal point stays a point whatever the user's locale.
    const unsigned version = version_byte;
    ShowStatusFormat(STATUS_KEEP, "QZ-%s,Version Number:%u.%02u", ModelNameFor(model_code),
                     version / 100, version % 100);
}

bool UpgradeSession::ImageCrcMatches(uint16_t device_crc) const {
    // A boot loader may hash the image's own length or the whole blocks it wrote, zero fill
    // included; either is the image.
    return device_crc == source_crc || (image_.length > 0 && device_crc == image_.WholeBlocksCrc());
}

void UpgradeSession::OnVerifyReply() {
    const uint8_t *reply = parser.Buffer();
    const uint16_t device_crc =
        static_cast<uint16_t>(reply[RX_POS_PAYLOAD] | (reply[RX_POS_PAYLOAD + 1] << 8));
    const bool matches = ImageCrcMatches(device_crc);
    listener_.OnDeviceCrc(device_crc, matches);
    // The source shown is the span the device's answer matched, the image's length otherwise.
    const unsigned source = matches ? device_crc : source_crc;
    const unsigned target = device_crc;
    if (matches)
        ShowStatusFormat(STATUS_KEEP, "源文件CRC16：0x%x，目标文件CRC16：0x%x，校验正确", source,
                         target);
    else
        ShowStatusFormat(STATUS_KEEP, "源文件CRC16：0x%x，目标文件CRC16：0x%x，校验错误", source,
                         target);
    // The transfer engine may be waiting for this CRC before the device takes the image.
    if (transfer.awaiting_image_check || transfer.late_answer == LateAnswer::ImageCheck)
        OnImageChecked(device_crc);
}

void UpgradeSession::OnConnectReply() {
    // The device waits for this answer before it stops announcing itself, so it goes out
    // before anything is shown.
    WriteFrame(BuildShortCommandFrame(tx_buffer, sizeof tx_buffer, CMD_CONNECT));
    listener_.ShowStatus("连接成功！", CONNECT_TEXT_TICKS);
    listener_.OnAnnounced();
}

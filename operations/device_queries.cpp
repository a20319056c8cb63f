// The actions on the device's single replies: its model and version, its CRC of the image it
// holds, and its connect announcement. Replies are not paired with requests: each is acted on
// whenever it arrives, asked for or not.
#include "app/ComDlgDlg.h"
#include "protocol/frames.h"
#include "protocol/rx_parser.h"

#include <cstdint>

namespace {

struct ModelName {
    uint8_t code;
    const char *name;
};

constexpr ModelName MODEL_NAMES[] = {
    {2, "Bridge"},  {30, "Wren"},  {31, "Robin"}, {40, "Kite"},  {41, "Heron"},
    {42, "Otter2"}, {43, "Finch"}, {49, "Ibis"},  {51, "Otter"},
};

constexpr uint8_t MODEL_UNREAD = 0; // the device could not read its own model
constexpr int CONNECT_TEXT_TICKS = 30;

const char *ModelNameFor(uint8_t code) {
    for (const ModelName &model : MODEL_NAMES)
        if (model.code == code)
            return model.name;
    return "Unknow";
}

} // namespace

void CComDlgDlg::OnVersionReply() {
    const uint8_t model_code = RxBuffer[RX_POS_PAYLOAD];
    const unsigned version_byte = RxBuffer[RX_POS_PAYLOAD + 1];
    if (model_code == MODEL_UNREAD) {
        ShowStatus("读取设备信息失败", STATUS_KEEP);
        return;
    }
    // The version is in hundredths and shows with two decimals, 105 as "1.05". Formatted from
    // the integer so the decimal point stays a point whatever the user's locale.
    ShowStatusFormat(STATUS_KEEP, "QZ-%s,Version Number:%u.%02u", ModelNameFor(model_code),
                     version_byte / 100, version_byte % 100);
}

void CComDlgDlg::OnVerifyReply() {
    const uint16_t device_crc =
        static_cast<uint16_t>(RxBuffer[RX_POS_PAYLOAD] | (RxBuffer[RX_POS_PAYLOAD + 1] << 8));
    const unsigned source = m_wSourceCrc;
    const unsigned target = device_crc;
    if (device_crc == m_wSourceCrc)
        ShowStatusFormat(STATUS_KEEP, "源文件CRC16：0x%x，目标文件CRC16：0x%x，校验正确", source,
                         target);
    else
        ShowStatusFormat(STATUS_KEEP, "源文件CRC16：0x%x，目标文件CRC16：0x%x，校验错误", source,
                         target);
    // The transfer engine may be waiting for this CRC before the device takes the image.
    OnImageChecked(device_crc);
}

void CComDlgDlg::OnConnectReply() {
    // The device waits for this answer before it stops announcing itself, so it goes out
    // before anything is shown.
    const size_t length = BuildShortCommandFrame(TxBuffer, sizeof TxBuffer, CMD_CONNECT);
    m_Port.write(reinterpret_cast<const char *>(TxBuffer), static_cast<int>(length));
    ShowStatus("连接成功！", CONNECT_TEXT_TICKS);
}

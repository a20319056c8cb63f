/*
 * Builds the wording for what a session reports, together with how long it stays on the status
 * line. Fixed wordings are constants; those with numbers or names go through Format. A result that
 * gives no ticks takes STATUS_KEEP from the default in StatusText, and only the block
 * acknowledgement and the connection ask for kShortTicks.
 */
#include "operations/status_texts.h"

#include "operations/device_models.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The status line shows a block's acknowledgement and a connection for 30 status ticks.
constexpr int32_t kShortTicks = 30;

const char kUpgradeSucceeded[] = "固件程序升级成功！\r\n已成功运行程序！\r\n如需再次连接请先断电！";
const char kBlockGivenUp[] = "第%d块数据发送失败：设备无应答！共%d块\r\n"
                             "升级未完成，请检查连接和波特率后重新开始升级！";
// The file's CRC comes first and the device's second; OutcomeText and DeviceCrcText both fill it
// in that order.
const char kCrcCompared[] = "源文件CRC16：0x%x，目标文件CRC16：0x%x，校验%s";
const char kImageCheckFailed[] = "\r\n升级失败：设备中的固件与文件不符，请重新开始升级！";
const char kImageCheckUnanswered[] = "固件校验无应答，升级未完成！\r\n"
                                     "请检查连接后重新开始升级！";
const char kPortLost[] = "串口已断开：设备已被拔出或断电";
const char kClosingUnconfirmed[] = "设备未确认升级完成！共%d块\r\n"
                                   "请检查设备后重新开始升级！";

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
    // The session's texts are short: no path or file name is ever formatted here.
    char text[512];
    va_list args;
    va_start(args, format);
    // Returns the length the full text needs, negative on a formatting error; a text over 511
    // bytes is cut to the buffer and still terminated.
    const int needed = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return needed < 0 ? std::string() : std::string(text);
}

} // namespace

StatusText BlockAcknowledgedText(int32_t done, int32_t count) {
    return {Format("第%d块数据发送成功！共%d块", done, count), kShortTicks};
}

StatusText OutcomeText(const UpgradeReport &report) {
    switch (report.outcome) {
    case UpgradeOutcome::Upgraded:
        return {kUpgradeSucceeded};
    case UpgradeOutcome::BlockGivenUp:
        // block_index counts from 0 and the text from 1: index 4 of 10 blocks reads as block 5.
        return {Format(kBlockGivenUp, report.block_index + 1, report.block_count)};
    case UpgradeOutcome::ImageCheckFailed:
        return {Format(kCrcCompared, static_cast<unsigned>(report.image_crc),
                       static_cast<unsigned>(report.device_crc), "错误") +
                kImageCheckFailed};
    case UpgradeOutcome::ImageCheckUnanswered:
        return {kImageCheckUnanswered};
    case UpgradeOutcome::ClosingUnconfirmed:
        return {Format(kClosingUnconfirmed, report.block_count)};
    }
    // The switch has no default, so a compiler can warn when a new outcome is left out; a value
    // outside the enum gets an empty text.
    return {};
}

StatusText StartRefusedText(StartRefusal) {
    return {"文件长度超出范围！"};
}

std::string ModelShortName(uint8_t model_code) {
    const DeviceModel *model = ModelByCode(model_code);
    if (!model)
        return "Unknow";
    const char *name = model->name;
    return std::strncmp(name, "QZ-", 3) == 0 ? name + 3 : name;
}

StatusText VersionText(uint8_t model_code, uint8_t version_byte) {
    if (model_code == MODEL_CODE_UNREAD)
        return {"读取设备信息失败"};
    // The version is in hundredths and shows with two decimals, 105 as "1.05". Formatted from
    // the integer so the decimal point stays a point whatever the user's locale.
    const unsigned version = version_byte;
    // ModelShortName drops the prefix that the format puts back, so a code without a model reads
    // "QZ-Unknow".
    return {Format("QZ-%s,Version Number:%u.%02u", ModelShortName(model_code).c_str(),
                   version / 100, version % 100)};
}

StatusText DeviceCrcText(uint16_t device_crc, uint16_t image_crc, bool matches) {
    // The verdict follows matches alone; the two values are not compared here.
    return {Format(kCrcCompared, static_cast<unsigned>(image_crc),
                   static_cast<unsigned>(device_crc), matches ? "正确" : "错误")};
}

StatusText ConnectedText() {
    return {"连接成功！", kShortTicks};
}

StatusText PortLostText(bool run_cut_short) {
    // kPortLost ends without punctuation because either suffix supplies it.
    return {std::string(kPortLost) + (run_cut_short ? "，升级未完成！" : "！")};
}

// The block transfer engine: the image goes to the device one block at a time on the 10 ms
// transfer tick. All waiting is counted in ticks. With S the tick of a block's first send and
// the line at 19200 baud or more, the re-sends go out at S + 201, S + 402, ..., S + 1005, and
// at S + 1205 the block is given up.
#include "operations/upgrade_session.h"

namespace {

const char kBlockAcknowledged[] = "第%d块数据发送成功！共%d块";
const char kUpgradeSucceeded[] = "固件程序升级成功！\r\n已成功运行程序！\r\n如需再次连接请先断电！";
const char kImageTooLong[] = "文件长度超出范围！";

// The endings that are not a success, each kept until the user's next action: the device
// holds an unfinished image and must not be taken for upgraded.
const char kBlockGivenUp[] = "第%d块数据发送失败：设备无应答！共%d块\r\n"
                             "升级未完成，请检查连接和波特率后重新开始升级！";
const char kImageCheckFailed[] = "\r\n升级失败：设备中的固件与文件不符，请重新开始升级！";
const char kImageCheckUnanswered[] = "固件校验无应答，升级未完成！\r\n"
                                     "请检查连接后重新开始升级！";
const char kClosingUnconfirmed[] = "设备未确认升级完成！共%d块\r\n"
                                   "请检查设备后重新开始升级！";

// The status line shows a block's acknowledgement for 30 status ticks, about 3 s.
constexpr int32_t kBlockStatusTicks = 30;
// Bits on the line per byte: a start bit, 8 data bits, a stop bit.
constexpr uint64_t kBitsPerByte = 10;
constexpr uint64_t kTicksPerSecond = 100;

} // namespace

int32_t UpgradeSession::TimeoutTicksFor(size_t frame_bytes) const {
    // Below 19200 baud a block's frame takes a second or more on the wire, as long as the
    // time-out itself at 4800: the time-out, which counts from the write, grows by the
    // frame's wire time, so it never runs out before the frame can have reached the device.
    const uint32_t baud = options.line_baud;
    if (baud == 0 || baud >= FULL_TIMEOUT_FROM_BAUD)
        return BLOCK_TIMEOUT_TICKS;
    const uint64_t bit_ticks = frame_bytes * kBitsPerByte * kTicksPerSecond;
    return BLOCK_TIMEOUT_TICKS + static_cast<int32_t>((bit_ticks + baud - 1) / baud);
}

void UpgradeSession::StartUpgrade() {
    if (image_.length == 0)
        return;
    // The model may have changed since the file was chosen: an image accepted under 2048-byte
    // blocks could need more blocks than the device's block numbers can name under 1024.
    if (!image_.FitsBlockSize()) {
        listener_.ShowStatus(kImageTooLong, STATUS_KEEP);
        return;
    }
    // Acknowledgements of an earlier run cut short may still be on their way, and a device
    // whose image was still being checked or closed has not finished either.
    const bool earlier_run_cut_short = RunUnfinished();
    TransferState &t = transfer;
    t.block_count = static_cast<int32_t>(image_.BlockCount());
    t.block_index = 0;
    t.retries_left = BLOCK_RETRIES;
    t.block_data = image_.bytes;
    t.send_block = 1;
    t.ack_may_be_stale = earlier_run_cut_short;
    t.accept_block_acks = true;
    t.awaiting_image_check = false;
    t.awaiting_closing = false;
    t.follow_up_armed = false;
    t.late_answer = LateAnswer::None;
    t.sends_of_block = 0;
    t.acks_this_run = 0;
    t.ending_reported = false;
}

void UpgradeSession::SendArmedBlock() {
    TransferState &t = transfer;
    // Always a whole block: the zero fill of the image buffer completes the last one.
    const uint16_t block_size = image_.block_size;
    SendDataBlock(CMD_DATA_BLOCK, BlockNumberFor(t.block_index, block_size), t.block_data,
                  block_size);
    t.send_block = 0;
    t.timeout_ticks = TimeoutTicksFor(block_size + DATA_BLOCK_OVERHEAD);
    if (++t.sends_of_block > 1)
        t.ack_may_be_stale = true;
    listener_.OnBlockSent(t.block_index, t.sends_of_block);
}

void UpgradeSession::OnTransferTick() {
    if (transfer.send_block == 1)
        SendArmedBlock();
    CountDownBlock();
    CountDownFollowUp();
}

void UpgradeSession::CountDownBlock() {
    TransferState &t = transfer;
    if (t.block_index >= t.block_count)
        return;
    if (t.timeout_ticks > 0) {
        --t.timeout_ticks;
    } else if (t.retries_left > 0) {
        --t.retries_left;
        t.send_block = 1;
    } else if (t.accept_block_acks && !t.ending_reported) {
        ReportEnding(UpgradeOutcome::BlockGivenUp);
    }
}

void UpgradeSession::CountDownFollowUp() {
    TransferState &t = transfer;
    if (!t.awaiting_image_check && !t.awaiting_closing)
        return;
    if (t.follow_up_armed)
        SendFollowUp();
    if (t.follow_up_ticks > 0) {
        --t.follow_up_ticks;
    } else if (t.follow_up_retries > 0) {
        --t.follow_up_retries;
        t.follow_up_armed = true;
    } else if (t.awaiting_image_check) {
        t.awaiting_image_check = false;
        t.late_answer = LateAnswer::ImageCheck;
        ReportEnding(UpgradeOutcome::ImageCheckUnanswered);
    } else {
        t.awaiting_closing = false;
        t.late_answer = LateAnswer::Closing;
        ReportEnding(UpgradeOutcome::ClosingUnconfirmed);
    }
}

void UpgradeSession::SendFollowUp() {
    TransferState &t = transfer;
    t.follow_up_armed = false;
    ++t.follow_up_sends;
    if (t.awaiting_image_check) {
        SendVerify();
        t.follow_up_ticks = TimeoutTicksFor(VERIFY_FRAME_SIZE);
        listener_.OnImageCheckSent(t.follow_up_sends);
    } else {
        SendUpgradeVersion();
        t.follow_up_ticks = TimeoutTicksFor(SHORT_COMMAND_FRAME_SIZE);
        listener_.OnClosingSent(t.follow_up_sends);
    }
}

void UpgradeSession::OnBlockAck() {
    TransferState &t = transfer;
    // The acknowledgement names the command, never the block: it always applies to the
    // current block, whichever send of it the device answered.
    switch (parser.Buffer()[RX_POS_PAYLOAD]) {
    case CMD_DATA_BLOCK:
        // A device must never be told to finish an image it did not receive whole in one
        // run: before the first start, and after a cancellation, nothing is being sent.
        if (!t.accept_block_acks)
            return;
        ShowStatusFormat(kBlockStatusTicks, kBlockAcknowledged, t.block_index + 1, t.block_count);
        ++t.block_index;
        ++t.acks_this_run;
        t.sends_of_block = 0;
        // A late acknowledgement may revive a transfer given up: its next ending is news.
        t.ending_reported = false;
        listener_.OnBlockAcknowledged(t.block_index, t.block_count);
        if (t.block_index >= t.block_count) {
            FinishImage();
            return;
        }
        t.block_data += image_.block_size;
        t.send_block = 1;
        t.retries_left = BLOCK_RETRIES;
        if (options.pacing == EngineOptions::Pacing::OnAcknowledgement)
            SendArmedBlock();
        return;
    case CMD_UPGRADE_VERSION:
        // The device has confirmed the whole image: that success is reported before it is
        // told to run the image, whatever becomes of that command.
        listener_.ShowStatus(kUpgradeSucceeded, STATUS_KEEP);
        SendRun();
        if (t.awaiting_closing || t.late_answer == LateAnswer::Closing) {
            t.awaiting_closing = false;
            t.late_answer = LateAnswer::None;
            ReportEnding(UpgradeOutcome::Upgraded);
        }
        return;
    default:
        return;
    }
}

void UpgradeSession::FinishImage() {
    TransferState &t = transfer;
    if (!t.ack_may_be_stale && !options.always_check_image) {
        SendClosing();
        return;
    }
    // Every block was answered, but perhaps one answer was an extra copy's: only the device's
    // CRC of what it holds shows whether it has every block.
    if (!t.awaiting_image_check) {
        t.awaiting_image_check = true;
        t.awaiting_closing = false;
        t.late_answer = LateAnswer::None;
        t.follow_up_retries = BLOCK_RETRIES;
        t.follow_up_sends = 0;
        SendFollowUp();
    }
}

void UpgradeSession::SendClosing() {
    TransferState &t = transfer;
    t.awaiting_image_check = false;
    t.late_answer = LateAnswer::None;
    t.awaiting_closing = true;
    t.follow_up_retries = options.closing_resends;
    t.follow_up_sends = 0;
    SendFollowUp();
}

void UpgradeSession::OnImageChecked(uint16_t device_crc) {
    transfer.awaiting_image_check = false;
    transfer.late_answer = LateAnswer::None;
    if (ImageCrcMatches(device_crc)) {
        SendClosing();
        return;
    }
    ReportEnding(UpgradeOutcome::ImageCheckFailed, device_crc);
}

void UpgradeSession::ReportEnding(UpgradeOutcome outcome, uint16_t device_crc) {
    TransferState &t = transfer;
    t.ending_reported = true;
    switch (outcome) {
    case UpgradeOutcome::Upgraded:
        break;
    case UpgradeOutcome::BlockGivenUp:
        ShowStatusFormat(STATUS_KEEP, kBlockGivenUp, t.block_index + 1, t.block_count);
        break;
    case UpgradeOutcome::ImageCheckFailed:
        ShowStatusFormat(STATUS_KEEP, "源文件CRC16：0x%x，目标文件CRC16：0x%x，校验错误%s",
                         static_cast<unsigned>(source_crc), static_cast<unsigned>(device_crc),
                         kImageCheckFailed);
        break;
    case UpgradeOutcome::ImageCheckUnanswered:
        listener_.ShowStatus(kImageCheckUnanswered, STATUS_KEEP);
        break;
    case UpgradeOutcome::ClosingUnconfirmed:
        ShowStatusFormat(STATUS_KEEP, kClosingUnconfirmed, t.block_count);
        break;
    }
    UpgradeReport report;
    report.outcome = outcome;
    report.block_index = t.block_index;
    report.block_count = t.block_count;
    report.blocks_acknowledged = t.acks_this_run;
    report.device_crc = device_crc;
    report.image_crc = source_crc;
    listener_.OnOutcome(report);
}

bool UpgradeSession::TransferBusy() const {
    const TransferState &t = transfer;
    if (t.send_block == 1)
        return true;
    return t.block_index < t.block_count && (t.timeout_ticks > 0 || t.retries_left > 0);
}

bool UpgradeSession::RunUnfinished() const {
    const TransferState &t = transfer;
    return t.block_index < t.block_count || t.awaiting_image_check || t.awaiting_closing;
}

bool UpgradeSession::CancelUnfinishedTransfer() {
    // Finished transfers stay as they are: their device holds the whole image, and a late
    // acknowledgement may still ask it again to take that image. A device whose image is
    // still being checked has not been told to take it: that transfer is unfinished too, and
    // the check's answer must not finish it under another image or block size.
    TransferState &t = transfer;
    const bool unfinished = t.block_index < t.block_count || t.awaiting_image_check;
    if (!t.accept_block_acks || !unfinished)
        return false;
    t.send_block = 0;
    t.timeout_ticks = 0;
    t.retries_left = 0;
    t.awaiting_image_check = false;
    t.awaiting_closing = false;
    t.follow_up_armed = false;
    t.late_answer = LateAnswer::None;
    t.accept_block_acks = false;
    t.ending_reported = true;
    return true;
}

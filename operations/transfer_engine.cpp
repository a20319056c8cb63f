// All waiting is counted in 10 ms ticks. With S the tick of a block's first send and the line
// at 19200 baud or more, the re-sends go out at S + 201, S + 402, ..., S + 1005, and at
// S + 1205 the block is given up.
#include "operations/transfer_engine.h"

#include "protocol/frames.h"

namespace {

// Bits on the line per byte: a start bit, 8 data bits, a stop bit.
constexpr uint64_t kBitsPerByte = 10;
constexpr uint64_t kTicksPerSecond = 100;

} // namespace

TransferEngine::TransferEngine(const FirmwareImage &image, const EngineOptions &options,
                               EngineLink &link, SessionListener &listener)
    : image_(image), options_(options), link_(link), listener_(listener) {}

int32_t TransferEngine::TimeoutTicksFor(size_t frame_bytes) const {
    // Below 19200 baud a block's frame takes a second or more on the wire, as long as the
    // time-out itself at 4800: the time-out, which counts from the write, grows by the
    // frame's wire time, so it never runs out before the frame can have reached the device.
    const uint32_t baud = options_.line_baud;
    if (baud == 0 || baud >= FULL_TIMEOUT_FROM_BAUD)
        return BLOCK_TIMEOUT_TICKS;
    const uint64_t bit_ticks = frame_bytes * kBitsPerByte * kTicksPerSecond;
    return BLOCK_TIMEOUT_TICKS + static_cast<int32_t>((bit_ticks + baud - 1) / baud);
}

void TransferEngine::Start() {
    if (image_.length == 0)
        return;
    // The model may have changed since the file was chosen: an image accepted under 2048-byte
    // blocks could need more blocks than the device's block numbers can name under 1024.
    if (!image_.FitsBlockSize()) {
        listener_.OnStartRefused(StartRefusal::ImageTooLong);
        return;
    }
    state_ = RunState{};
    state_.phase = RunPhase::Blocks;
    state_.block_count = static_cast<int32_t>(image_.BlockCount());
    state_.block_armed = true;
    state_.retries_left = BLOCK_RETRIES;
    follow_up_armed_ = false;
    if (options_.pacing == EngineOptions::Pacing::OnAcknowledgement)
        SendArmedBlock();
}

void TransferEngine::Tick() {
    if (state_.phase == RunPhase::Blocks) {
        if (state_.block_armed)
            SendArmedBlock();
        CountDownBlock();
    } else if (state_.phase == RunPhase::ImageCheck || state_.phase == RunPhase::Closing) {
        CountDownFollowUp();
    }
}

void TransferEngine::SendArmedBlock() {
    // Always a whole block: the zero fill of the image buffer completes the last one.
    const uint16_t block_size = image_.block_size;
    const uint8_t *data = image_.bytes + static_cast<size_t>(state_.block_index) * block_size;
    link_.SendBlock(BlockNumberFor(state_.block_index, block_size), data, block_size);
    state_.block_armed = false;
    state_.block_out = true;
    state_.timeout_ticks = TimeoutTicksFor(block_size + DATA_BLOCK_OVERHEAD);
    ++state_.sends_of_block;
    listener_.OnBlockSent(state_.block_index, state_.sends_of_block);
}

void TransferEngine::CountDownBlock() {
    if (!state_.block_out)
        return;
    if (state_.timeout_ticks > 0) {
        --state_.timeout_ticks;
    } else if (state_.retries_left > 0) {
        --state_.retries_left;
        state_.block_armed = true;
    } else if (!state_.ending_reported) {
        ReportEnding(UpgradeOutcome::BlockGivenUp);
    }
}

void TransferEngine::OnBlockAcknowledged() {
    // Only the block that is out can be acknowledged: an extra copy of an answer, one of an
    // earlier run, or one after the last block changes nothing.
    if (state_.phase != RunPhase::Blocks || !state_.block_out)
        return;
    state_.block_out = false;
    ++state_.block_index;
    ++state_.acks_this_run;
    state_.sends_of_block = 0;
    // A late acknowledgement may revive a transfer given up: its next ending is news.
    state_.ending_reported = false;
    listener_.OnBlockAcknowledged(state_.block_index, state_.block_count);
    if (state_.block_index >= state_.block_count) {
        // Every block was answered, but perhaps one answer was an extra copy's: only the
        // device's CRC of what it holds shows whether it has every block.
        BeginFollowUp(RunPhase::ImageCheck, BLOCK_RETRIES);
        return;
    }
    state_.block_armed = true;
    state_.retries_left = BLOCK_RETRIES;
    if (options_.pacing == EngineOptions::Pacing::OnAcknowledgement)
        SendArmedBlock();
}

void TransferEngine::OnImageCrc(uint16_t device_crc, bool matches) {
    if (state_.phase != RunPhase::ImageCheck)
        return;
    if (matches) {
        BeginFollowUp(RunPhase::Closing, options_.closing_resends);
        return;
    }
    state_.phase = RunPhase::Ended;
    ReportEnding(UpgradeOutcome::ImageCheckFailed, device_crc);
}

void TransferEngine::OnClosingConfirmed() {
    // Only this run's own closing command is confirmed: a confirmation that arrives in
    // another phase (a run cut short in its closing, then started again) must never tell a
    // device holding part of an image to run it.
    if (state_.phase != RunPhase::Closing)
        return;
    state_.phase = RunPhase::Ended;
    // The device has confirmed the whole image: that success is reported before it is told
    // to run the image, whatever becomes of that command.
    ReportEnding(UpgradeOutcome::Upgraded);
    link_.SendRun();
}

void TransferEngine::BeginFollowUp(RunPhase phase, int32_t resends) {
    state_.phase = phase;
    state_.waiting_late = false;
    follow_up_retries_ = resends;
    follow_up_sends_ = 0;
    SendFollowUp();
}

void TransferEngine::CountDownFollowUp() {
    if (state_.waiting_late)
        return;
    if (follow_up_armed_)
        SendFollowUp();
    if (follow_up_ticks_ > 0) {
        --follow_up_ticks_;
    } else if (follow_up_retries_ > 0) {
        --follow_up_retries_;
        follow_up_armed_ = true;
    } else {
        // A late answer still counts: a matching CRC still closes, a confirmation still
        // reports the upgrade.
        state_.waiting_late = true;
        ReportEnding(state_.phase == RunPhase::ImageCheck ? UpgradeOutcome::ImageCheckUnanswered
                                                          : UpgradeOutcome::ClosingUnconfirmed);
    }
}

void TransferEngine::SendFollowUp() {
    follow_up_armed_ = false;
    ++follow_up_sends_;
    if (state_.phase == RunPhase::ImageCheck) {
        link_.SendImageCheck();
        follow_up_ticks_ = TimeoutTicksFor(VERIFY_FRAME_SIZE);
        listener_.OnImageCheckSent(follow_up_sends_);
    } else {
        link_.SendClosing();
        follow_up_ticks_ = TimeoutTicksFor(SHORT_COMMAND_FRAME_SIZE);
        listener_.OnClosingSent(follow_up_sends_);
    }
}

void TransferEngine::ReportEnding(UpgradeOutcome outcome, uint16_t device_crc) {
    state_.ending_reported = true;
    UpgradeReport report;
    report.outcome = outcome;
    report.block_index = state_.block_index;
    report.block_count = state_.block_count;
    report.blocks_acknowledged = state_.acks_this_run;
    report.device_crc = device_crc;
    report.image_crc = image_.Crc();
    listener_.OnOutcome(report);
}

bool TransferEngine::Busy() const {
    if (state_.block_armed)
        return true;
    return state_.phase == RunPhase::Blocks && state_.block_out &&
           (state_.timeout_ticks > 0 || state_.retries_left > 0);
}

bool TransferEngine::RunUnfinished() const {
    switch (state_.phase) {
    case RunPhase::Blocks:
        return true;
    case RunPhase::ImageCheck:
    case RunPhase::Closing:
        return !state_.waiting_late;
    case RunPhase::Idle:
    case RunPhase::Ended:
        break;
    }
    return false;
}

bool TransferEngine::Cancel() {
    const RunPhase phase = state_.phase;
    const bool unfinished =
        phase == RunPhase::Blocks || phase == RunPhase::ImageCheck || phase == RunPhase::Closing;
    state_.phase = RunPhase::Idle;
    state_.block_armed = false;
    state_.block_out = false;
    state_.timeout_ticks = 0;
    state_.retries_left = 0;
    state_.waiting_late = false;
    state_.ending_reported = true;
    follow_up_armed_ = false;
    return unfinished;
}

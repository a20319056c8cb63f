// A front end that only remembers: the frames a session sends, the outcomes it reports, and
// the text a status line would show for each report (as the window shows it), for tests
// that drive sessions without a window or a port.
#pragma once

#include "operations/session_listener.h"
#include "operations/status_texts.h"
#include "protocol/frames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace core_test {

using Bytes = std::vector<uint8_t>;

class RecordingListener : public SessionListener {
public:
    void SendFrame(const uint8_t *frame, size_t length) override {
        frames.emplace_back(frame, frame + length);
    }
    void OnOutcome(const UpgradeReport &report) override {
        outcomes.push_back(report);
        Show(OutcomeText(report));
    }
    void OnStartRefused(StartRefusal why) override { Show(StartRefusedText(why)); }
    void OnBlockAcknowledged(int32_t done, int32_t count) override {
        Show(BlockAcknowledgedText(done, count));
    }
    void OnVersion(uint8_t code, uint8_t version) override { Show(VersionText(code, version)); }
    void OnDeviceCrc(uint16_t device_crc, uint16_t image_crc, bool matches) override {
        Show(DeviceCrcText(device_crc, image_crc, matches));
    }
    void OnConnected() override { Show(ConnectedText()); }

    // The frames sent since the last call.
    std::vector<Bytes> Take() {
        std::vector<Bytes> taken;
        taken.swap(frames);
        return taken;
    }
    const std::string &Text() const { return text_; }
    int32_t Ticks() const { return ticks_; }

    std::vector<Bytes> frames;
    std::vector<UpgradeReport> outcomes;

private:
    void Show(const StatusText &status) {
        text_ = status.text;
        ticks_ = status.ticks;
    }

    std::string text_;
    int32_t ticks_ = 0;
};

inline uint8_t Command(const Bytes &frame) {
    return frame.size() > 4 ? frame[4] : 0;
}
inline uint8_t BlockNumber(const Bytes &frame) {
    return frame.size() > 5 ? frame[5] : 0;
}

inline Bytes ShortFrame(uint8_t command) {
    Bytes frame(SHORT_COMMAND_FRAME_SIZE);
    frame.resize(BuildShortCommandFrame(frame.data(), frame.size(), command));
    return frame;
}

inline Bytes Reply(uint8_t type, const Bytes &payload) {
    Bytes frame(MAX_SUM_FRAME_SIZE);
    frame.resize(BuildSumFrame(frame.data(), frame.size(), type, payload.data(), payload.size()));
    return frame;
}
inline Bytes Ack(uint8_t code) {
    return Reply(RPL_BLOCK_ACK, {code});
}
inline Bytes CrcReply(uint16_t crc) {
    return Reply(RPL_VERIFY, {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)});
}

} // namespace core_test

/*
 * Puts one question to one port and waits for its answer, for both the version and the verify
 * query. Ask owns the loop: it opens the port, sends the question, and feeds received bytes and
 * ticks to the driver until a callback of QueryFrontEnd marks the result answered, time runs out
 * or a stop signal comes. The two public functions differ only in the question sent, the image and
 * the text used when nothing answers.
 */
#include "tools/flash/gang/device_queries.h"

#include "driver/port_driver.h"
#include "operations/crc_span.h"
#include "operations/status_texts.h"
#include "tools/flash/gang/port_front_end.h"
#include "tools/flash/gang/stop_signals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr auto kAskAgain = std::chrono::milliseconds(500);
constexpr auto kGiveUp = std::chrono::milliseconds(2000);

// One port, one session, one question.
class QueryFrontEnd : public PortListener {
public:
    QueryFrontEnd(Waker &waker, const FirmwareImage &image, bool any_block_size)
        : driver_(*this, image), image_(image), any_block_size_(any_block_size) {
        // Wakes the loop in Ask as soon as the driver has something, instead of at the next tick.
        driver_.NotifyCallback([&waker] { waker.Wake(); });
    }

    PortDriver &driver() { return driver_; }
    UpgradeSession &session() { return driver_.Session(); }
    QueryResult &result() { return result_; }

    void OnOutcome(const UpgradeReport &) override {}
    void OnVersion(uint8_t model_code, uint8_t version_byte) override {
        result_.answered = true;
        result_.model_code = model_code;
        result_.version_byte = version_byte;
        // Model code 0 still ends the wait, as an answer did come, but the query fails with
        // NoAnswer.
        result_.status = model_code != 0 ? ExitStatus::Success : ExitStatus::NoAnswer;
        result_.text = OneLine(VersionText(model_code, version_byte).text);
    }
    // Judged here, not by the session: without a model the device's block size is unknown,
    // and either known size may be the one it hashed.
    void OnDeviceCrc(uint16_t device_crc, uint16_t, bool) override {
        const std::optional<CrcSpan> span = MatchingSpan(image_, device_crc, any_block_size_);
        result_.answered = true;
        result_.device_crc = device_crc;
        // With no matching span, the CRC over the file's length is the one shown beside the
        // device's.
        result_.file_crc = SpanCrc(image_, span.value_or(CrcSpan::Length));
        result_.crc_span = span ? CrcSpanName(*span) : nullptr;
        result_.status = span ? ExitStatus::Success : ExitStatus::ImageCheckFailed;
        result_.text = OneLine(DeviceCrcText(device_crc, result_.file_crc, span.has_value()).text);
    }

private:
    PortDriver driver_;
    const FirmwareImage &image_;
    const bool any_block_size_;
    QueryResult result_;
};

QueryResult Ask(const PortTarget &target, uint32_t baud, const FirmwareImage &image,
                const std::function<void(UpgradeSession &)> &ask, const char *unanswered,
                bool any_block_size = false) {
    // The waker is declared first so that it is destroyed last: the signals and the front end both
    // hold on to it.
    Waker waker;
    StopSignals signals(waker);
    QueryFrontEnd front(waker, image, any_block_size);
    // Filled in up front, so that a result without an answer carries the file's CRC too.
    front.result().file_crc = image.Crc();
    // COM number 0 marks a target that cannot be opened; its reason is passed on.
    if (target.com == 0) {
        front.result().status = ExitStatus::PortUnavailable;
        front.result().text = target.reason;
        return front.result();
    }
    const std::string failure = front.driver().Open(target.com, baud);
    if (!failure.empty()) {
        front.result().status = ExitStatus::PortUnavailable;
        front.result().text = "open fail：" + failure;
        return front.result();
    }
    const auto start = Clock::now();
    // The first question leaves at once; the repeats are due at 500, 1000 and 1500 ms, and at 2000
    // ms the loop gives up.
    auto next_ask = start;
    auto next_tick = start + kTick;
    while (!front.result().answered && Clock::now() - start < kGiveUp) {
        if (Clock::now() >= next_ask) {
            ask(front.session());
            next_ask += kAskAgain;
        }
        // Sleeps until whichever is due first, unless woken earlier by data or a signal.
        waker.WaitUntil(std::min(next_tick, next_ask));
        if (signals.Raised()) {
            front.driver().Close();
            front.result().status = ExitStatus::Interrupted;
            front.result().text = "已中断";
            return front.result();
        }
        front.driver().ReadWaiting();
        if (Clock::now() >= next_tick) {
            front.driver().Tick();
            next_tick += kTick;
        }
    }
    front.driver().Close();
    // The status is still the NoAnswer that QueryResult starts with, so only the text is needed.
    if (!front.result().answered)
        front.result().text = unanswered;
    return front.result();
}

} // namespace

QueryResult ReadVersion(const PortTarget &target, uint32_t baud) {
    // The front end needs an image even for a version query; this empty one is built once and
    // outlives every call.
    static const auto no_image = std::make_unique<FirmwareImage>();
    return Ask(
        target, baud, *no_image, [](UpgradeSession &s) { s.SendReadVersion(); },
        "读取设备信息失败：设备无应答，请检查连接和波特率！");
}

QueryResult VerifyImage(const PortTarget &target, uint32_t baud, const FirmwareImage &image,
                        bool any_block_size) {
    return Ask(
        target, baud, image, [](UpgradeSession &s) { s.SendVerify(); },
        "固件校验无应答：设备无应答，请检查连接和波特率！", any_block_size);
}

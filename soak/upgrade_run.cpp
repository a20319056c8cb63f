/*
 * Carries out one planned upgrade through the real window against a simulated device and judges
 * how it ended. RunUpgrade makes the image and the device from the plan, sets port, model, rate
 * and file in the window, presses start and keeps the window running until both sides have gone
 * quiet. Only then does it close the port, stop the device and compare two independent things:
 * whether the success text was shown and whether the device's memory equals the file with its
 * fill. The window and its status history outlive a single call, so each run looks only at the
 * texts added since its own start.
 */
#include "soak/upgrade_run.h"

#include "app/window_image.h"
#include "platform/framework/qt/afx_qt.h"
#include "platform/win32/posix/linux_extras.h"
#include "protocol/frames.h"
#include "serial/port_control.h"

#include <QComboBox>
#include <QLineEdit>

#include <chrono>
#include <fstream>
#include <random>
#include <vector>

namespace soak {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Compared with the start of each status text, so it must match the window's own wording;
// otherwise every good upgrade would be judged an honest failure.
const char kSuccess[] = "固件程序升级成功！";
// The tool re-sends an unanswered block 201 ticks of 10 ms after sending it.
constexpr int64_t kBlockTimeoutUs = 2010000;
// The line counts as quiet once neither side has done anything for this long: longer than
// the latest acknowledgement a plan can delay, plus the wire time of two blocks, which the
// device spends receiving without a sign.
std::chrono::milliseconds QuietTime(const UpgradePlan &plan) {
    // Ten bits on the wire for each byte, in milliseconds. At 4800 baud the 1024 data bytes alone
    // take 2133 ms, at 921600 only 11 ms, so a fixed quiet time would not suit both.
    const uint64_t block_wire_ms =
        (plan.block_size + DATA_BLOCK_OVERHEAD) * 10ull * 1000 / plan.baud;
    return 3500ms + std::chrono::milliseconds(2 * block_wire_ms);
}
constexpr auto kUpgradeLimit = 240s;

// The same seed and length give the same bytes, so a replayed upgrade sends the same file.
Bytes MakeImage(const UpgradePlan &plan) {
    std::mt19937_64 random(plan.image_seed);
    Bytes image(plan.image_length);
    for (uint8_t &b : image)
        b = static_cast<uint8_t>(random());
    return image;
}

bool WriteFile(const std::string &path, const Bytes &bytes) {
    // Every upgrade of a soak writes to the same path; truncating keeps the tail of a longer
    // earlier image out of a shorter one.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
    return static_cast<bool>(file);
}

// The rate as a user gives it: picked from the list, or typed when the list lacks it.
void ChooseRate(qz_demo::WindowDriver &driver, uint32_t baud) {
    for (int i = 0; i < static_cast<int>(std::size(BaudRates)); ++i) {
        if (BaudRates[i] == baud) {
            driver.SelectBaud(i);
            return;
        }
    }
    // No row of the list is selected, so the rate goes into the combo's edit field as text.
    driver.SelectBaud(-1);
    auto *combo =
        qobject_cast<QComboBox *>(AfxWidgetFromHandle(driver.window().m_cbBaud.GetSafeHwnd()));
    if (combo && combo->lineEdit())
        combo->lineEdit()->setText(QString::number(baud));
}

// Everything the device does that belongs to the upgrade (announcements are not).
uint64_t Activity(const devsim::Counters &c) {
    // Used only to notice a change between two polls. Dropped acknowledgements count as well: the
    // device did something even though nothing was sent.
    return c.good_frames + c.bad_frames + c.replies_sent + c.acks_dropped;
}

// Measures each block acknowledgement against the last good frame received before it. With a frame
// at 1000000 us, an acknowledgement at 3050000 is late (2050000 > 2010000), while one at 3010000
// is exactly on the limit and is not. Damaged frames do not move the starting point.
uint32_t LateAcks(const std::vector<devsim::LogRecord> &log) {
    uint32_t late = 0;
    int64_t last_received_us = -1;
    for (const devsim::LogRecord &record : log) {
        if (record.direction == devsim::Direction::Received) {
            if (record.note == "good")
                last_received_us = record.time_us;
            continue;
        }
        // The size is tested first because byte 3, which tells the kind of reply, is missing from
        // a shorter record.
        const bool ack = record.note.rfind("reply", 0) == 0 && record.bytes.size() > 3 &&
                         record.bytes[3] == RPL_BLOCK_ACK;
        if (ack && last_received_us >= 0 && record.time_us - last_received_us > kBlockTimeoutUs)
            ++late;
    }
    return late;
}

// Counts from 0. When one side is merely a shorter copy of the other, the position is the shorter
// length: 1024 bytes held of 2048 expected gives byte 1024.
std::string FirstDifference(const Bytes &held, const Bytes &expected) {
    size_t at = 0;
    while (at < held.size() && at < expected.size() && held[at] == expected[at])
        ++at;
    return "the device holds " + std::to_string(held.size()) + " bytes, the file with its fill " +
           std::to_string(expected.size()) + "; first difference at byte " + std::to_string(at);
}

// How the window's run ended, as its session reported it.
std::string EndingDetail(const CComDlgDlg &window) {
    if (!window.m_bOutcomeReported)
        return "no ending was reported";
    const UpgradeReport &r = window.m_LastOutcome;
    // The leading :: picks the session's enumeration; inside this namespace the plain name means
    // the struct RunUpgrade returns.
    switch (r.outcome) {
    case ::UpgradeOutcome::BlockGivenUp:
        return "gave up on block " + std::to_string(r.block_index + 1) + " of " +
               std::to_string(r.block_count);
    case ::UpgradeOutcome::ImageCheckUnanswered:
        return "the device's CRC of the image did not come";
    case ::UpgradeOutcome::ImageCheckFailed:
        // Count in soak_main.cpp looks for "did not match" in this text, so the phrase has to
        // stay.
        return "the device's CRC of the image did not match";
    case ::UpgradeOutcome::ClosingUnconfirmed:
        return "the closing command was not confirmed";
    case ::UpgradeOutcome::Upgraded:
        return "upgraded, yet no success text was seen";
    }
    return "";
}

} // namespace

// Each return before the start button leaves the verdict as it was initialised and puts the reason
// in detail.
UpgradeOutcome RunUpgrade(qz_demo::WindowDriver &driver, const UpgradePlan &plan, int com,
                          const std::string &folder, const std::string &log_path) {
    UpgradeOutcome outcome;
    const Bytes image = MakeImage(plan);
    const std::string path = folder + "/firmware.bin";
    if (!WriteFile(path, image)) {
        outcome.detail = "cannot write " + path;
        return outcome;
    }

    devsim::DeviceOptions options;
    options.baud = plan.baud;
    options.faults = plan.faults;
    devsim::SimulatedDevice device(options);
    std::string error;
    if (!device.LinkAsCom(com, win32_linux::PortDirectory(), &error) || !device.Start(&error)) {
        outcome.detail = "the simulated device did not start: " + error;
        return outcome;
    }

    if (!driver.SelectPort(com)) {
        outcome.detail = "the port list does not offer COM" + std::to_string(com);
        return outcome;
    }
    driver.SelectModel(plan.model_row);
    ChooseRate(driver, plan.baud);
    if (!driver.OpenPort()) {
        outcome.detail = "the port did not open at " + std::to_string(plan.baud);
        return outcome;
    }
    driver.ChooseFile(path);
    // Confirms that the window took up both the file and the model's block size; the fill computed
    // below is right only if the two agree.
    if (WindowImage.length != image.size() || WindowImage.block_size != plan.block_size) {
        outcome.detail = "the file was not loaded as planned";
        // The port is already open on this path, so it has to be closed before the next upgrade
        // uses the same window.
        driver.Click(IDOK);
        return outcome;
    }

    const auto started = Clock::now();
    // The history still holds earlier upgrades' texts; without this mark an old success text would
    // count for this run.
    const size_t first_text = driver.StatusHistory().size();
    driver.Click(IDC_BTN_START);

    CComDlgDlg &window = driver.window();
    uint64_t last_activity = Activity(device.GetCounters());
    auto last_change = Clock::now();
    const auto quiet = QuietTime(plan);
    driver.RunUntil(
        [&] {
            const uint64_t now = Activity(device.GetCounters());
            if (now != last_activity) {
                last_activity = now;
                last_change = Clock::now();
            }
            // Both conditions are needed: the session may be idle while a delayed reply is still
            // to come, and the line may be still while the session waits to re-send.
            return !window.m_Port.Session().TransferBusy() && Clock::now() - last_change >= quiet;
        },
        kUpgradeLimit, 50ms);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    driver.Click(IDOK); // closes the port: nothing more can reach the window
    device.Stop();

    bool success_shown = false;
    const auto &history = driver.StatusHistory();
    for (size_t i = first_text; i < history.size(); ++i)
        success_shown = success_shown || history[i].rfind(kSuccess, 0) == 0;

    Bytes expected = image;
    // Rounds up to whole blocks: with 1024-byte blocks 1 byte becomes 1024 and 2049 become 3072,
    // while an exact multiple gains nothing.
    expected.resize((image.size() + plan.block_size - 1) / plan.block_size * plan.block_size, 0);
    const Bytes held = device.Image();
    const bool holds_file = held == expected;

    outcome.counters = device.GetCounters();
    outcome.late_acks = LateAcks(device.Log());
    if (success_shown) {
        // The text alone never makes a success; the memory has to agree.
        outcome.verdict = holds_file ? Verdict::Success : Verdict::FalseSuccess;
        if (!holds_file)
            outcome.detail = FirstDifference(held, expected);
    } else {
        outcome.verdict = Verdict::HonestFailure;
        outcome.detail = EndingDetail(window);
        // Still an honest failure, as no success was claimed; this happens for instance when only
        // the closing command went unconfirmed.
        if (holds_file)
            outcome.detail += " (the device holds the file)";
    }
    if (!log_path.empty() && outcome.verdict != Verdict::Success)
        device.WriteLog(log_path);
    return outcome;
}

} // namespace soak

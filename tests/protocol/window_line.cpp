/*
 * Connects a real dialog to a pseudo-terminal and lets a test drive both ends from one thread.
 * Bytes go in on the device's side, and the window's messages are then pumped until the port's
 * queue is empty. Bytes the window sends are collected up to a marker frame it is made to send
 * last. Waits are bounded by a shared limit, so that a silent window fails a test instead of
 * hanging it.
 */
#include "tests/protocol/window_line.h"

#include "app/window_image.h"
#include "protocol/frames.h"
#include "protocol/rx_parser.h"

#include <QCoreApplication>

#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace protocol_test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(10);

// Failure gives -1 rather than 0, so that a failed query is not taken for an empty queue.
int QueuedBytes(int fd) {
    int queued = 0;
    return ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

// The size is compared first because stepping back from the end of a shorter sequence would leave
// its range.
bool EndsWith(const Bytes &bytes, const Bytes &tail) {
    return bytes.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<long>(tail.size()));
}

} // namespace

Bytes ShortFrame(uint8_t command) {
    Bytes frame(SHORT_COMMAND_FRAME_SIZE);
    frame.resize(BuildShortCommandFrame(frame.data(), frame.size(), command));
    return frame;
}

// The link must exist before the port is opened by number, and the timers are stopped before that
// too, so they cannot send anything on the open line.
void WindowLine::SetUp() {
    ASSERT_TRUE(ports_.ok());
    ASSERT_TRUE(line_.ok());
    ASSERT_TRUE(ports_.link(kCom, line_.slave_path()));
    probe_ = open(line_.slave_path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(probe_, 0);
    dlg_ = std::make_unique<CComDlgDlg>();
    ASSERT_TRUE(dlg_->Create(IDD_COMDLG_DIALOG));
    dlg_->KillTimer(TIMER_TRANSFER);
    dlg_->KillTimer(TIMER_STATUS);
    OpenPort();
}

// Also runs after a SetUp that stopped halfway, hence the tests of dlg_ and probe_. ImageLength
// outlives the fixture and is reset for the next test.
void WindowLine::TearDown() {
    if (dlg_) {
        ClosePort();
        dlg_->DestroyWindow();
    }
    dlg_.reset();
    if (probe_ >= 0)
        close(probe_);
    ImageLength = 0;
}

void WindowLine::OpenPort() {
    ASSERT_EQ(dlg_->m_Port.Open(kCom, 115200), "") << "COM" << kCom << " did not open";
    dlg_->m_Port.NotifyWindow(dlg_->GetSafeHwnd());
}

void WindowLine::ClosePort() {
    dlg_->m_Port.Close();
}

Bytes WindowLine::TakeSent() {
    // A frame no part of the tool ever sends, so it cannot be mistaken for one under test.
    static const uint8_t tag[] = {'e', 'n', 'd'};
    // Built here with the same arguments the window gets below, so the two frames can be compared
    // byte for byte.
    Bytes marker(DATA_BLOCK_OVERHEAD + sizeof tag);
    marker.resize(
        BuildDataBlockFrame(marker.data(), marker.size(), CMD_DATA_BLOCK, 0xEE, tag, sizeof tag));
    dlg_->SendDataBlock(CMD_DATA_BLOCK, 0xEE, tag, sizeof tag);
    Bytes sent;
    const auto deadline = Clock::now() + kLimit;
    while (!EndsWith(sent, marker)) {
        // The time left is worked out anew each round, so bytes trickling in cannot extend the
        // total wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const std::string more = line_.read(1, left);
        if (more.empty()) {
            ADD_FAILURE() << "the window's own marker frame never came";
            return sent;
        }
        sent.insert(sent.end(), more.begin(), more.end());
    }
    sent.resize(sent.size() - marker.size());
    return sent;
}

// The condition is tried before the clock, so one that already holds succeeds without pumping any
// message.
bool WindowLine::PumpUntil(const std::function<bool()> &condition) {
    const auto deadline = Clock::now() + kLimit;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void WindowLine::Deliver(const Bytes &bytes) {
    ASSERT_TRUE(line_.write(std::string(bytes.begin(), bytes.end())));
    // First the bytes land in the port's queue (nobody reads them while no message is
    // pumped), then the window takes them.
    const auto landed_by = Clock::now() + kLimit;
    // Without this wait, a queue still empty because nothing had arrived would look like one the
    // window had already drained.
    while (QueuedBytes(probe_) < static_cast<int>(bytes.size()) && Clock::now() < landed_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(PumpUntil([&] { return QueuedBytes(probe_) == 0; }))
        << "the window did not read what the device sent";
}

// Cuts are offsets from the start of bytes, in ascending order: {1, 4} on 8 bytes delivers pieces
// of 1, 3 and 4.
void WindowLine::DeliverInPieces(const Bytes &bytes, const std::vector<size_t> &cuts) {
    size_t from = 0;
    for (size_t cut : cuts) {
        Deliver(
            Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(cut)));
        from = cut;
    }
    Deliver(Bytes(bytes.begin() + static_cast<long>(from), bytes.end()));
}

std::string WindowLine::Status() const {
    CString text;
    dlg_->m_editStatus.GetWindowText(text);
    return text;
}

} // namespace protocol_test

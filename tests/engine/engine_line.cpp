/*
 * Opens the window's port on a pseudo-terminal and turns the traffic on it into whole frames that
 * a test can compare. Outgoing bytes are read from the far end by TakeSent, which stops at a
 * marker frame it has the window send. Incoming replies go from Acknowledge to Receive, which
 * writes them and runs the Qt event loop until the window has emptied the port's queue. The image
 * buffer and the port state are global, so TearDown closes the port and clears the image for the
 * next test.
 */
#include "tests/engine/engine_line.h"

#include "app/window_image.h"
#include "protocol/frames.h"
#include "serial/port_control.h"

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace engine_test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(10);

// Bytes waiting in a tty's receive queue.
int QueuedBytes(int fd) {
    int queued = 0;
    // On failure the -1 is below any reply size, so the first loop in Receive keeps waiting until
    // its limit.
    return ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

} // namespace

bool SentFrame::is_data_block() const {
    // The size test guarantees at least one data byte, which keeps the iterator range in data()
    // valid.
    return command() == CMD_DATA_BLOCK && bytes.size() > DATA_BLOCK_OVERHEAD;
}

std::vector<uint8_t> SentFrame::data() const {
    if (!is_data_block())
        return {};
    // A5 5A, length, command, block number | data | CRC, trailer
    return std::vector<uint8_t>(bytes.begin() + 6, bytes.end() - 3);
}

std::vector<uint8_t> ShortFrame(uint8_t command) {
    std::vector<uint8_t> frame(SHORT_COMMAND_FRAME_SIZE);
    frame.resize(BuildShortCommandFrame(frame.data(), frame.size(), command));
    return frame;
}

void EngineLine::SetUp() {
    ASSERT_TRUE(ports_.ok());
    ASSERT_TRUE(line_.ok());
    ASSERT_TRUE(ports_.link(kCom, line_.slave_path()));
    // This second descriptor is only asked for the queue length; reading from it would take bytes
    // away from the window.
    slave_probe_ = open(line_.slave_path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave_probe_, 0);

    // Answers at once, so an unexpected box fails the test instead of blocking it.
    AfxSetMessageBoxHook([](const char *text, const char *caption, UINT) {
        ADD_FAILURE() << "unexpected message box: " << caption << ": " << text;
        return IDOK;
    });
    dlg_ = std::make_unique<CComDlgDlg>();
    ASSERT_TRUE(dlg_->Create(IDD_COMDLG_DIALOG));
    dlg_->KillTimer(TIMER_TRANSFER);
    dlg_->KillTimer(TIMER_STATUS);

    // List entries carry the line ending, so the text sought is "COM7\r\n" in full.
    const std::string wanted = "COM" + std::to_string(kCom) + "\r\n";
    int row = -1;
    for (int i = 0; i < dlg_->m_cbPort.GetCount(); ++i) {
        CString text;
        dlg_->m_cbPort.GetLBText(i, text);
        if (text == wanted)
            row = i;
    }
    ASSERT_GE(row, 0) << "the port list does not offer " << wanted;
    dlg_->m_cbPort.SetCurSel(row);
    // IDOK opens a closed port and closes an open one, so the state has to be known before it is
    // sent.
    ASSERT_FALSE(PortOpen);
    dlg_->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PortOpen) << "the window did not open " << wanted;
    ASSERT_TRUE(TakeSent().empty()) << "the window wrote to the line before any tick";
}

void EngineLine::TearDown() {
    if (dlg_ && PortOpen)
        dlg_->SendMessage(WM_COMMAND, IDOK, 0);
    if (dlg_)
        dlg_->DestroyWindow();
    dlg_.reset();
    AfxSetMessageBoxHook(nullptr);
    if (slave_probe_ >= 0)
        close(slave_probe_);
    // Nothing of this test's image may leak into the next one.
    LoadImage({}, 1024);
}

void EngineLine::LoadImage(const std::vector<uint8_t> &bytes, uint16_t block_size) {
    // Clears the whole buffer, or the tail of a longer earlier image would show up where zeros are
    // expected after a shorter one. The new bytes must fit into it.
    std::memset(WindowImage.bytes, 0, sizeof WindowImage.bytes);
    // An empty vector may have no storage at all: memcpy must not be handed its null.
    if (!bytes.empty())
        std::memcpy(WindowImage.bytes, bytes.data(), bytes.size());
    WindowImage.length = static_cast<uint32_t>(bytes.size());
    WindowImage.block_size = block_size;
}

std::vector<uint8_t> EngineLine::PatternImage(size_t length) {
    std::vector<uint8_t> image(length);
    // The remainder is 0 to 254, so the byte is 1 to 255. Offset 0 gives 1 and offset 1024 gives 1
    // + 7172 % 255 = 33, so the first two blocks of 1024 start differently.
    for (size_t i = 0; i < length; ++i)
        image[i] = static_cast<uint8_t>(1 + (i * 7 + i / 251) % 255);
    return image;
}

void EngineLine::Tick(int count) {
    for (int i = 0; i < count; ++i)
        dlg_->OnTransferTick();
}

std::vector<SentFrame> EngineLine::TakeSent() {
    // The first frame equal to this one ends the collection, so a test that sends CMD_READ_VERSION
    // itself would have its own frame taken for the marker.
    const std::vector<uint8_t> marker = ShortFrame(CMD_READ_VERSION);
    dlg_->SendReadVersion();

    std::vector<SentFrame> frames;
    const auto deadline = Clock::now() + kLimit;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    };
    for (;;) {
        const std::string head = line_.read(4, left());
        if (head.size() < 4) {
            ADD_FAILURE() << "the line went quiet before the window's own frame came back";
            return frames;
        }
        SentFrame frame;
        frame.bytes.assign(head.begin(), head.end());
        if (frame.bytes[0] != FRAME_START_1 || frame.bytes[1] != FRAME_START_2) {
            ADD_FAILURE() << "bytes on the line that do not start a frame";
            return frames;
        }
        // The length field is low byte first and counts everything after the two start bytes: 07
        // 04 is 1031, a frame of 1033 bytes.
        const size_t total = 2 + (frame.bytes[2] | frame.bytes[3] << 8);
        const std::string rest = line_.read(total - 4, left());
        frame.bytes.insert(frame.bytes.end(), rest.begin(), rest.end());
        if (frame.bytes.size() < total) {
            ADD_FAILURE() << "a frame of " << total << " bytes was cut short";
            return frames;
        }
        if (frame.bytes == marker)
            return frames;
        frames.push_back(std::move(frame));
    }
}

void EngineLine::Receive(const std::vector<uint8_t> &reply) {
    ASSERT_TRUE(line_.write(std::string(reply.begin(), reply.end())));

    const auto deadline = Clock::now() + kLimit;
    // Waits for arrival first, without running events, so the window cannot take the bytes yet.
    // Otherwise the loop below could find the queue still empty and return before the reply came.
    while (QueuedBytes(slave_probe_) < static_cast<int>(reply.size())) {
        ASSERT_LT(Clock::now(), deadline) << "the reply never reached the port";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The window takes the bytes in its WM_PORT_DATA handler and handles the reply in the
    // same call, so an empty queue means the reply has been acted on.
    while (QueuedBytes(slave_probe_) > 0) {
        ASSERT_LT(Clock::now(), deadline) << "the window never read the reply";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void EngineLine::Acknowledge(uint8_t code) {
    const uint8_t payload[] = {code};
    std::vector<uint8_t> ack(MAX_SUM_FRAME_SIZE);
    // The buffer starts at the largest size and is cut to the length the builder returns, so no
    // spare bytes follow the frame.
    ack.resize(BuildSumFrame(ack.data(), ack.size(), RPL_BLOCK_ACK, payload, sizeof payload));
    Receive(ack);
}

std::string EngineLine::Status() {
    CString text;
    dlg_->m_editStatus.GetWindowText(text);
    return text;
}

} // namespace engine_test

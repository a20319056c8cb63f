/*
 * Lets a test drive the real window through Qt while playing the serial device at the far end of a
 * pseudo-terminal. PrivatePorts has to be alive before the window looks for ports, because its
 * links and hooks keep the machine's devices and real dialogs out of the run. DeviceEnd then works
 * on an open port: TakeSent collects what the window wrote up to a marker frame, and Deliver feeds
 * bytes in and pumps messages until the port's queue is empty. Every wait here shares one
 * ten-second limit, so a stuck window fails the test and does not hang it.
 */
#include "tests/support/window_on_pty.h"

#include "platform/framework/qt/afx_qt.h"
#include "protocol/frames.h"
#include "serial/port_control.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace qz_test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(10);

// Counts the waiting bytes without taking them. A failed query gives -1, which can't pass for the
// empty queue that Deliver waits for.
int QueuedBytes(int fd) {
    int queued = 0;
    return ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

bool EndsWith(const Bytes &bytes, const Bytes &tail) {
    return bytes.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<long>(tail.size()));
}

} // namespace

PrivatePorts::PrivatePorts() {
    if (!PortDir::ok())
        return;
    const std::string nowhere = config_home() + "/no-such-device";
    // A link that can't be made leaves ok_ false and neither hook installed, and the fixture's
    // SetUp stops there.
    for (int port = 1; port <= MAX_PORT_NUMBER; ++port)
        if (!link(port, nowhere))
            return;
    AfxSetMessageBoxHook([this](const char *text, const char *caption, UINT type) {
        message_boxes.push_back({text, caption, type});
        return IDOK;
    });
    // Returning false cancels the dialog, so a test that gave no answer gets a cancel. The answer
    // stays in place and serves later dialogs too.
    AfxSetFileDialogHook([this](std::string &path) {
        ++file_dialogs_shown;
        if (!file_answer_)
            return false;
        path = *file_answer_;
        return true;
    });
    ok_ = true;
}

PrivatePorts::~PrivatePorts() {
    // Both hooks capture this object, so they must go before it does.
    AfxSetMessageBoxHook(nullptr);
    AfxSetFileDialogHook(nullptr);
    // The program starts once per process; each test starts as the program does.
    PortOpen = false;
    StatusTicks = 0;
}

QWidget *WidgetOf(const CWnd &dialog, int id) {
    CWnd *control = dialog.GetDlgItem(id);
    return control ? AfxWidgetFromHandle(control->GetSafeHwnd()) : nullptr;
}

QWidget *WindowWidget(const CWnd &window) {
    return AfxWidgetFromHandle(window.GetSafeHwnd());
}

QWidget *KeyTarget(QWidget *control) {
    if (auto *combo = qobject_cast<QComboBox *>(control); combo && combo->lineEdit())
        return combo->lineEdit();
    return control;
}

std::string TextOf(const CWnd &window) {
    CString text;
    window.GetWindowText(text);
    return text;
}

void ClickButton(const CWnd &dialog, int id) {
    auto *button = qobject_cast<QAbstractButton *>(WidgetOf(dialog, id));
    ASSERT_NE(button, nullptr) << "no button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

void TypeIntoList(const CWnd &dialog, int combo_id, const std::string &text) {
    auto *combo = qobject_cast<QComboBox *>(WidgetOf(dialog, combo_id));
    ASSERT_NE(combo, nullptr) << "no list " << combo_id;
    ASSERT_NE(combo->lineEdit(), nullptr) << "list " << combo_id << " takes no typing";
    QLineEdit *edit = combo->lineEdit();
    edit->selectAll();
    // The old text is selected, so the first key typed replaces it. Empty text has no key to send,
    // and Backspace deletes the selection instead.
    if (text.empty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, QString::fromStdString(text));
    ASSERT_EQ(edit->text().toStdString(), text);
}

bool PumpUntil(const std::function<bool()> &condition) {
    const auto deadline = Clock::now() + kLimit;
    // The condition is tested before the clock, so one that already holds pumps no messages.
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool OpenPortOf(CComDlgDlg &window, int com) {
    if (!window.m_Port.Open(com, 115200).empty())
        return false;
    window.m_Port.NotifyWindow(window.GetSafeHwnd());
    return true;
}

DeviceEnd::DeviceEnd(CComDlgDlg &window, PtyPair &line) : window_(window), line_(line) {
    // A second descriptor on the port's side of the line, used for counting only. O_NOCTTY keeps
    // the terminal from becoming the test process's controlling terminal.
    probe_ = open(line_.slave_path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(probe_, 0) << "the port's receive queue cannot be watched";
}

DeviceEnd::~DeviceEnd() {
    if (probe_ >= 0)
        close(probe_);
}

Bytes DeviceEnd::TakeSent() {
    // A frame no part of the tool ever sends, so it cannot be mistaken for one under test.
    static const uint8_t tag[] = {'e', 'n', 'd'};
    Bytes marker(DATA_BLOCK_OVERHEAD + sizeof tag);
    marker.resize(
        BuildDataBlockFrame(marker.data(), marker.size(), CMD_DATA_BLOCK, 0xEE, tag, sizeof tag));
    // The marker goes out through the same session as the window's own frames, so it arrives
    // behind whatever was sent earlier.
    window_.m_Port.Session().SendDataBlock(CMD_DATA_BLOCK, 0xEE, tag, sizeof tag);
    Bytes sent;
    const auto deadline = Clock::now() + kLimit;
    while (!EndsWith(sent, marker)) {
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

void DeviceEnd::Deliver(const Bytes &bytes) {
    ASSERT_TRUE(line_.write(std::string(bytes.begin(), bytes.end())));
    // First the bytes land in the port's queue (nobody reads them while no message is
    // pumped), then the window takes them.
    const auto landed_by = Clock::now() + kLimit;
    // Without this wait the queue could still be empty because nothing had arrived, and the check
    // below would pass too early.
    while (QueuedBytes(probe_) < static_cast<int>(bytes.size()) && Clock::now() < landed_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(PumpUntil([&] { return QueuedBytes(probe_) == 0; }))
        << "the window did not read what the device sent";
}

void DeviceEnd::DeliverInPieces(const Bytes &bytes, const std::vector<size_t> &cuts) {
    size_t from = 0;
    for (size_t cut : cuts) {
        // Cuts are offsets from the start, in rising order and within the data: 10 bytes with cuts
        // 3 and 7 go out as bytes 0-2, 3-6 and 7-9.
        Deliver(
            Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(cut)));
        from = cut;
    }
    Deliver(Bytes(bytes.begin() + static_cast<long>(from), bytes.end()));
}

} // namespace qz_test

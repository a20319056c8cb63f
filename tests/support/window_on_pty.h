// The real main window on the offscreen platform, its ports pseudo-terminals in a private port
// directory. Every COM number is claimed by a link to nowhere, so the machine's own serial
// devices never show up; a test lends a number to a pseudo-terminal with AddPort before the
// window looks for ports. Message boxes are recorded and answered, file dialogs answered by
// the test. With the port open on a pseudo-terminal the test plays the device: it reads what
// the window wrote and feeds its replies, which reach the window through the port's receive
// thread and its WM_PORT_DATA handler, exactly as in the tool.
#pragma once

#include "app/ComDlgDlg.h"
#include "tests/support/port_dir.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace qz_test {

using Bytes = std::vector<uint8_t>;

struct MessageBoxSeen {
    std::string text;
    std::string caption;
    UINT type;
};

// A port directory in which every COM number leads nowhere until a test links it; while it
// lives, message boxes are recorded and answered and file dialogs answered as the test says.
class PrivatePorts : public PortDir {
public:
    PrivatePorts();
    ~PrivatePorts();
    bool ok() const { return ok_; }
    // The next file dialog is answered with the path; nullopt cancels it.
    void AnswerFileDialog(std::optional<std::string> path) { file_answer_ = std::move(path); }

    std::vector<MessageBoxSeen> message_boxes;
    int file_dialogs_shown = 0;

private:
    bool ok_ = false;
    std::optional<std::string> file_answer_;
};

QWidget *WidgetOf(const CWnd &dialog, int id);
QWidget *WindowWidget(const CWnd &window);
// The widget that takes the keys when the control has the focus.
QWidget *KeyTarget(QWidget *control);
std::string TextOf(const CWnd &window);
void ClickButton(const CWnd &dialog, int id);
// Replaces the text of an editable list the way typing does.
void TypeIntoList(const CWnd &dialog, int combo_id, const std::string &text);

// The device's end of a window's open port: what the window wrote, and replies fed to it.
class DeviceEnd {
public:
    DeviceEnd(CComDlgDlg &window, PtyPair &line);
    ~DeviceEnd();
    DeviceEnd(const DeviceEnd &) = delete;
    DeviceEnd &operator=(const DeviceEnd &) = delete;

    // Everything the window has written to the line since the last call. The window writes a
    // marker frame of its own behind it and everything up to that is taken, so nothing on its
    // way is missed and nothing waits on the clock.
    Bytes TakeSent();
    // Writes the bytes as the device and returns once the window has read them, in one
    // WM_PORT_DATA (at most 255 bytes; a longer chunk takes several).
    void Deliver(const Bytes &bytes);
    // Delivers the bytes in pieces, each read by the window before the next is written.
    void DeliverInPieces(const Bytes &bytes, const std::vector<size_t> &cuts);

private:
    CComDlgDlg &window_;
    PtyPair &line_;
    int probe_ = -1; // our own view of the port's receive queue
};

// Pumps the window's messages until the condition holds or a generous limit passes.
bool PumpUntil(const std::function<bool()> &condition);
// Opens the window's port on COMn at 115200 8N1, as the open button does, without the button.
bool OpenPortOf(CComDlgDlg &window, int com);

enum class Ticks { Stopped, Running };

template <typename WindowClass = CComDlgDlg> class WindowOnPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ports_.ok()); }
    void TearDown() override {
        device_.reset();
        if (window_) {
            window_->m_Port.Close();
            window_->DestroyWindow();
            window_.reset();
        }
    }

    // A pseudo-terminal that answers to COMn; before OpenWindow it is found by discovery.
    PtyPair &AddPort(int com) {
        auto &pty = ptys_[com];
        pty = std::make_unique<PtyPair>();
        EXPECT_TRUE(pty->ok());
        EXPECT_TRUE(ports_.link(com, pty->slave_path()));
        return *pty;
    }
    // Creates and shows the window; its initialisation runs port discovery. With the timers
    // stopped, status texts keep their counts and nothing goes out by itself: a test that
    // needs a tick calls its handler.
    void OpenWindow(Ticks ticks = Ticks::Stopped) {
        window_ = std::make_unique<WindowClass>();
        ASSERT_TRUE(window_->Create(CComDlgDlg::IDD));
        if (ticks == Ticks::Stopped)
            StopTimers();
    }
    void StopTimers() {
        window_->KillTimer(TIMER_STATUS);
        window_->KillTimer(TIMER_TRANSFER);
    }
    // Opens the window's port on the pseudo-terminal lent to COMn, and plays the device there.
    void OpenPort(int com) {
        ASSERT_TRUE(OpenPortOf(*window_, com)) << "COM" << com << " did not open";
        device_ = std::make_unique<DeviceEnd>(*window_, *ptys_.at(com));
    }
    void ClosePort() {
        device_.reset();
        window_->m_Port.Close();
    }

    WindowClass &window() { return *window_; }
    QWidget *Widget(int id) const { return WidgetOf(*window_, id); }
    QWidget *Window() const { return WindowWidget(*window_); }
    void Click(int id) { ClickButton(*window_, id); }
    void TypeInto(int combo_id, const std::string &text) {
        TypeIntoList(*window_, combo_id, text);
    }
    std::string TextOf(int id) const { return qz_test::TextOf(*window_->GetDlgItem(id)); }
    std::string TextOf(const CWnd &control) const { return qz_test::TextOf(control); }
    std::string Status() const { return qz_test::TextOf(window_->m_editStatus); }
    void ClearStatus() { window_->ShowStatus("", 0); }
    void AnswerFileDialog(std::optional<std::string> path) {
        ports_.AnswerFileDialog(std::move(path));
    }
    // Chooses the file through the dialog, as the user does with "选择文件".
    void ChooseFile(const std::string &path) {
        ports_.AnswerFileDialog(path);
        Click(IDC_BTN_CHOOSE_FILE);
    }

    Bytes TakeSent() { return device_->TakeSent(); }
    void Deliver(const Bytes &bytes) { device_->Deliver(bytes); }
    void DeliverInPieces(const Bytes &bytes, const std::vector<size_t> &cuts) {
        device_->DeliverInPieces(bytes, cuts);
    }

    PrivatePorts ports_;
    std::map<int, std::unique_ptr<PtyPair>> ptys_;
    std::unique_ptr<WindowClass> window_;
    std::unique_ptr<DeviceEnd> device_;
};

// The window open from the start with its timers running, as the program runs it.
template <typename WindowClass = CComDlgDlg>
class OpenWindowTest : public WindowOnPty<WindowClass> {
protected:
    void SetUp() override {
        WindowOnPty<WindowClass>::SetUp();
        this->OpenWindow(Ticks::Running);
    }
};

// The window with its timers stopped and its port open on COM9, the test playing the device.
class WindowOnOpenPort : public WindowOnPty<> {
protected:
    static constexpr int kCom = 9;
    using WindowOnPty::OpenPort;
    void OpenPort() { OpenPort(kCom); }
    void SetUp() override {
        WindowOnPty::SetUp();
        AddPort(kCom);
        OpenWindow();
        OpenPort(kCom);
    }
};

} // namespace qz_test

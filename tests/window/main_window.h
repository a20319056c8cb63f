// The real main window on the offscreen platform for the window's own tests. Every COM
// number is claimed by a link to nowhere in a private port directory, so the machine's
// serial devices never show up; message boxes and file dialogs are answered by the test.
#pragma once

#include "app/ComDlgDlg.h"
#include "tests/support/port_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace window_test {

struct MessageBoxSeen {
    std::string text;
    std::string caption;
    UINT type;
};

// Claims every COM number for a device that does not exist, and answers message boxes.
class PrivatePorts {
public:
    PrivatePorts();
    ~PrivatePorts();
    bool ok() const { return ok_; }
    std::vector<MessageBoxSeen> message_boxes;

private:
    qz_test::PortDir ports_;
    bool ok_ = false;
};

QWidget *WidgetOf(const CWnd &dialog, int id);
QWidget *WindowWidget(const CWnd &window);
// The widget that takes the keys when the control has the focus.
QWidget *KeyTarget(QWidget *control);
std::string TextOf(const CWnd &window);

template <typename WindowClass = CComDlgDlg> class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ports_.ok());
        window_ = std::make_unique<WindowClass>();
        ASSERT_TRUE(window_->Create(CComDlgDlg::IDD));
    }
    void TearDown() override { window_.reset(); }

    // Stops both timers, so a test drives the ticks itself.
    void StopTimers() {
        window_->KillTimer(TIMER_STATUS);
        window_->KillTimer(TIMER_TRANSFER);
    }
    QWidget *Widget(int id) const { return WidgetOf(*window_, id); }
    QWidget *Window() const { return WindowWidget(*window_); }
    std::string Status() const { return TextOf(window_->m_editStatus); }

    PrivatePorts ports_;
    std::unique_ptr<WindowClass> window_;
};

} // namespace window_test

/*
 * Turns user steps into direct calls and sent messages on the dialog, and follows the outcome
 * through the status line. Create ties the edit's textChanged signal to OnStatusChanged, which
 * records a new text, passes it to the observer and then wakes a running RunUntil through
 * on_change_. WaitForStatus searches that record. Create must succeed before the window is used,
 * since the other methods dereference dlg_.
 */
#include "tools/demo/window_driver.h"

#include "platform/framework/qt/afx_qt.h"
#include "serial/port_control.h"

#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>

namespace qz_demo {

WindowDriver::WindowDriver(StatusObserver observer) : observer_(std::move(observer)) {
    AfxSetMessageBoxHook([this](const char *text, const char *caption, UINT) {
        boxes_.push_back(std::string(caption ? caption : "") + ": " + (text ? text : ""));
        if (observer_)
            observer_("[message box] " + boxes_.back());
        return IDOK;
    });
}

WindowDriver::~WindowDriver() {
    if (dlg_) {
        // The button that opens the port also closes it, so it is clicked only while the port is
        // open.
        if (PortOpen)
            Click(IDOK);
        // Deleting the context object drops the connection, so text changes during destruction no
        // longer reach OnStatusChanged.
        watch_.reset();
        dlg_->DestroyWindow();
        dlg_.reset();
    }
    AfxSetMessageBoxHook(nullptr);
    AfxSetFileDialogHook(nullptr);
}

bool WindowDriver::Create() {
    dlg_ = std::make_unique<CComDlgDlg>();
    if (!dlg_->Create(IDD_COMDLG_DIALOG))
        return false;
    auto *status =
        qobject_cast<QPlainTextEdit *>(AfxWidgetFromHandle(dlg_->m_editStatus.GetSafeHwnd()));
    if (!status)
        return false;
    watch_ = std::make_unique<QObject>();
    QObject::connect(status, &QPlainTextEdit::textChanged, watch_.get(),
                     [this] { OnStatusChanged(); });
    return true;
}

void WindowDriver::OnStatusChanged() {
    const std::string text = Status();
    if (text == last_seen_)
        return;
    // An empty text is remembered but not recorded, so "A", "", "A" gives two history entries
    // while "A", "A" gives one.
    last_seen_ = text;
    if (!text.empty()) {
        history_.push_back(text);
        if (observer_)
            observer_(text);
    }
    if (on_change_)
        on_change_();
}

bool WindowDriver::SelectPort(int com) {
    const std::string wanted = "COM" + std::to_string(com) + "\r\n";
    for (int i = 0; i < dlg_->m_cbPort.GetCount(); ++i) {
        CString item;
        dlg_->m_cbPort.GetLBText(i, item);
        if (item == wanted) {
            dlg_->m_cbPort.SetCurSel(i);
            return true;
        }
    }
    return false;
}

void WindowDriver::SelectModel(int row) {
    dlg_->m_cbModel.SetCurSel(row);
}

void WindowDriver::SelectBaud(int row) {
    dlg_->m_cbBaud.SetCurSel(row);
}

void WindowDriver::TypeBaud(const std::string &rate) {
    // Typed text leaves the list without a selection.
    dlg_->m_cbBaud.SetCurSel(-1);
    dlg_->m_cbBaud.SetWindowText(rate.c_str());
}

void WindowDriver::Click(int id) {
    dlg_->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0);
}

bool WindowDriver::OpenPort() {
    if (!PortOpen)
        Click(IDOK);
    return PortOpen;
}

void WindowDriver::ChooseFile(const std::string &path) {
    // The hook copies the path and is needed only during the click, which returns after the
    // handler has run.
    AfxSetFileDialogHook([path](std::string &chosen) {
        chosen = path;
        return true;
    });
    Click(IDC_BTN_CHOOSE_FILE);
    AfxSetFileDialogHook(nullptr);
}

std::string WindowDriver::Status() const {
    CString text;
    dlg_->m_editStatus.GetWindowText(text);
    return text;
}

bool WindowDriver::RunUntil(const std::function<bool()> &done, std::chrono::milliseconds limit,
                            std::chrono::milliseconds poll) {
    if (done())
        return true;
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QTimer poller;
    QObject::connect(&poller, &QTimer::timeout, &loop, check);
    poller.start(static_cast<int>(poll.count()));
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    // check refers to locals of this call, so on_change_ must be emptied before returning.
    on_change_ = check;
    loop.exec();
    on_change_ = nullptr;
    // The loop also ends on the time limit, so the condition itself decides the result.
    return done();
}

void WindowDriver::RunFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WindowDriver::WaitForStatus(const std::string &prefix, std::chrono::milliseconds limit) {
    // A text may be replaced before the loop looks again: every text since the call counts.
    const size_t first = history_.size();
    return RunUntil(
        [&] {
            // With three texts recorded at the call, the search starts at index 3; a text already
            // showing does not count.
            for (size_t i = first; i < history_.size(); ++i)
                if (history_[i].compare(0, prefix.size(), prefix) == 0)
                    return true;
            return false;
        },
        limit);
}

} // namespace qz_demo

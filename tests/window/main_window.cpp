/*
 * Isolates main-window tests from the machine's serial ports and real dialogs, and finds the Qt
 * widgets behind dialog controls. The port links and hooks must be in place before a window is
 * created, and the destructor undoes the hooks and resets the shared port and status state for the
 * next test.
 */
#include "tests/window/main_window.h"

#include "platform/framework/qt/afx_qt.h"
#include "serial/port_control.h"

#include <QComboBox>
#include <QLineEdit>

namespace window_test {

PrivatePorts::PrivatePorts() {
    if (!ports_.ok())
        return;
    const std::string nowhere = ports_.config_home() + "/no-such-device";
    for (int port = 1; port <= PROBE_PORT_COUNT; ++port)
        if (!ports_.link(port, nowhere))
            return;
    AfxSetMessageBoxHook([this](const char *text, const char *caption, UINT type) {
        message_boxes.push_back({text, caption, type});
        return IDOK;
    });
    // Every file dialog is cancelled, so choosing a file through one can't succeed here.
    AfxSetFileDialogHook([](std::string &) { return false; });
    ok_ = true;
}

PrivatePorts::~PrivatePorts() {
    // The message box hook captures this object and must not outlive it.
    AfxSetMessageBoxHook(nullptr);
    AfxSetFileDialogHook(nullptr);
    // Each test starts as the program does.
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

} // namespace window_test

// Connection control: button 1 opens the port named in the port list at the chosen rate or
// closes it again, and a port whose device has gone is closed at once. The three lists are
// disabled while the port is open, so the settings in use are the ones the user sees.
#include "app/ComDlgDlg.h"
#include "app/window_image.h"
#include "driver/baud_rate.h"
#include "serial/open_failure.h"
#include "serial/port_control.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

bool PortOpen = false;
const uint32_t BaudRates[8] = {115200, 57600, 56000, 38400, 19200, 14400, 9600, 4800};

namespace {

constexpr int kBaudRateCount = sizeof BaudRates / sizeof BaudRates[0];

const char kOpenFail[] = "open fail";
const char kReconnect[] = "\r\n请重新连接设备后打开串口！";

} // namespace

int CComDlgDlg::GetPortNumber() {
    CString text;
    m_cbPort.GetWindowText(text);
    // "COM" must open the text, in capitals; then a decimal integer with optional blanks and
    // sign before it, as scanf's %d reads it, and 0 when there is none. Unlike %d, a number
    // too large for an int stays out of range instead of wrapping round to another port.
    if (text.compare(0, 3, "COM") != 0)
        return 0;
    const long long number = std::strtoll(text.c_str() + 3, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

void CComDlgDlg::OnOpenClosePort() {
    const int port = GetPortNumber();
    if (port == 0)
        return;
    CString caption;
    m_cbPort.GetWindowText(caption);
    const int baud_index = m_cbBaud.GetCurSel();

    if (PortOpen) {
        // A run cut short here must not go on into whatever port opens next.
        const bool cancelled = m_Port.Close();
        ShowPortClosed();
        if (cancelled)
            ShowStatus("串口已关闭，升级已取消", STATUS_KEEP);
        return;
    }

    const auto open_fail = [&](const char *reason) {
        char text[256];
        std::snprintf(text, sizeof text, "%s\r\n%s", kOpenFail, reason);
        MessageBox(text, caption, MB_OK);
    };

    uint32_t rate = 0;
    if (baud_index >= 0 && baud_index < kBaudRateCount) {
        rate = BaudRates[baud_index];
    } else {
        // The user typed into the baud list, which then has no selection.
        CString typed;
        m_cbBaud.GetWindowText(typed);
        if (baud_index >= 0 || !ParseBaudRate(typed, &rate)) {
            open_fail(kBadBaudRate);
            return;
        }
    }

    const std::string failure = m_Port.Open(port, rate);
    if (!failure.empty()) {
        open_fail(failure.c_str());
        return;
    }
    m_Port.NotifyWindow(GetSafeHwnd());
    PortOpen = true;
    GetDlgItem(IDOK)->SetWindowText("关闭串口");

    // No run is unfinished here: closing the port ended it, so no block goes out in a size
    // other than the one it started with.
    UpdateBlockSize();
    m_cbModel.EnableWindow(FALSE);
    m_cbPort.EnableWindow(FALSE);
    m_cbBaud.EnableWindow(FALSE);
}

void CComDlgDlg::ShowPortClosed() {
    PortOpen = false;
    GetDlgItem(IDOK)->SetWindowText("打开串口");
    m_cbModel.EnableWindow(TRUE);
    m_cbPort.EnableWindow(TRUE);
    m_cbBaud.EnableWindow(TRUE);
}

void CComDlgDlg::CloseLostPort() {
    if (!m_Port.IsOpen() || !m_Port.Lost())
        return;
    // Whatever comes back under this number is a new device, which the user opens anew.
    const bool cancelled = m_Port.Close();
    ShowPortClosed();
    ShowStatusFormat(STATUS_KEEP, "%s%s", PortLostText(cancelled).text.c_str(), kReconnect);
}

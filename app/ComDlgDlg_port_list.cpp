// The port list: the ports that are there, found without opening any (serial/port_control.h),
// when the window starts and again each time the list drops down or the window is activated,
// so an adapter plugged in or pulled out shows without a restart. The items are "COM%d\r\n",
// in text order.
#include "app/ComDlgDlg.h"
#include "serial/port_control.h"

#ifndef _WIN32
#include "platform/win32/posix/linux_extras.h"

#include <filesystem>
#endif

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string ItemText(int port) {
    return "COM" + std::to_string(port) + "\r\n";
}

// The port an item of the list stands for.
int PortOfItem(const CString &item) {
    return std::atoi(item.c_str() + std::min<size_t>(3, item.size()));
}

#ifndef _WIN32
// The COM names are ours, so each item says which device stands behind it: the path the
// name resolves to and, where that is a link, the device the link leads to.
std::string DeviceToolTip(int port) {
    const std::string path = win32_linux::ComDevicePath(port);
    std::error_code error;
    const std::filesystem::path device = std::filesystem::canonical(path, error);
    if (error || device == path)
        return path;
    return path + " → " + device.string();
}
#endif

} // namespace

void CComDlgDlg::AddPortItems(const std::vector<int> &ports) {
    for (int port : ports)
        if (m_cbPort.FindStringExact(-1, ItemText(port).c_str()) == CB_ERR)
            m_cbPort.AddString(ItemText(port).c_str());
#ifndef _WIN32
    // A link may lead elsewhere now: every item's tip is made anew.
    for (int index = 0; index < m_cbPort.GetCount(); ++index) {
        CString item;
        m_cbPort.GetLBText(index, item);
        m_cbPort.SetItemToolTip(index, DeviceToolTip(PortOfItem(item)).c_str());
    }
#endif
}

void CComDlgDlg::FillPortList() {
    m_cbPort.ResetContent();
    AddPortItems(ListPorts());
    m_cbPort.SetCurSel(0);
}

void CComDlgDlg::RefreshPortList() {
    // While the port is open its item stays as it is: button 1 closes the port it names.
    if (!m_cbPort.IsWindowEnabled())
        return;
    const std::vector<int> ports = ListPorts();
    const int selected = m_cbPort.GetCurSel();
    CString chosen, typed;
    if (selected != CB_ERR)
        m_cbPort.GetLBText(selected, chosen);
    m_cbPort.GetWindowText(typed);
    const bool was_empty = m_cbPort.GetCount() == 0;

    for (int index = m_cbPort.GetCount() - 1; index >= 0; --index) {
        CString item;
        m_cbPort.GetLBText(index, item);
        if (!std::binary_search(ports.begin(), ports.end(), PortOfItem(item)))
            m_cbPort.DeleteString(static_cast<UINT>(index));
    }
    AddPortItems(ports);

    // The chosen port stays chosen while it is there; once it has gone nothing is chosen, so
    // button 1 never opens another port than the one the user saw. Text the user typed stays.
    if (selected != CB_ERR)
        m_cbPort.SetCurSel(m_cbPort.FindStringExact(-1, chosen.c_str()));
    else if (was_empty && typed.IsEmpty())
        m_cbPort.SetCurSel(0); // the first ports to come, as at the start
}

void CComDlgDlg::OnPortListDropDown() {
    RefreshPortList();
}

void CComDlgDlg::OnActivate(UINT state, CWnd *, BOOL) {
    if (state != WA_INACTIVE)
        RefreshPortList();
}

// Placeholder so the window links; replaced by the real handlers.
#include "app/ComDlgDlg.h"
#include "serial/port_control.h"
bool PortOpen = false;
const uint32_t BaudRates[8] = {115200, 57600, 56000, 38400, 19200, 14400, 9600, 4800};
void CComDlgDlg::FillPortList() {}
int CComDlgDlg::GetPortNumber() { return 0; }
void CComDlgDlg::OnOpenClosePort() {}

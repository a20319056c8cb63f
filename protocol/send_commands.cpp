// Placeholder so the window links; replaced by the real handlers.
#include "app/ComDlgDlg.h"
void CComDlgDlg::SendDataBlock(uint8_t, uint8_t, const uint8_t *, unsigned) {}
void CComDlgDlg::SendVerify() {}
void CComDlgDlg::SendSaveParams() {}
void CComDlgDlg::SendReadVersion() {}
void CComDlgDlg::SendUpgradeVersion() {}
void CComDlgDlg::SendRun() {}

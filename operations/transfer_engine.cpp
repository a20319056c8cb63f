// Placeholder so the window links; replaced by the real handlers.
#include "app/ComDlgDlg.h"
void CComDlgDlg::OnStartUpgrade() {}
void CComDlgDlg::OnTransferTick() {}
void CComDlgDlg::OnBlockAck() {}
bool CComDlgDlg::TransferBusy() const { return false; }
bool CComDlgDlg::CancelUnfinishedTransfer() { return false; }

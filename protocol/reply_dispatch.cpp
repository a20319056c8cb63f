// Placeholder so the window links; replaced by the real handlers.
#include "app/ComDlgDlg.h"
LRESULT CComDlgDlg::OnPortData(WPARAM, LPARAM) { return 0; }
void CComDlgDlg::DispatchReply() {}

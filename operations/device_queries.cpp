// Placeholder so the window links; replaced by the real handlers.
#include "app/ComDlgDlg.h"
void CComDlgDlg::OnVersionReply() {}
void CComDlgDlg::OnVerifyReply() {}
void CComDlgDlg::OnConnectReply() {}

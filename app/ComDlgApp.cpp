#include "app/ComDlgApp.h"
#include "app/ComDlgDlg.h"
#include "platform/skin/skin.h"

BEGIN_MESSAGE_MAP(CComDlgApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CComDlgApp theApp;

BOOL CComDlgApp::InitInstance() {
    SkinInitialize(AfxGetInstanceHandle(), nullptr, nullptr, nullptr);
    // Relative on purpose: the skin is looked for where the program is started from.
    SkinLoadFile(".\\Skins\\KromoBlue.smf");
    AfxEnableControlContainer();

    CComDlgDlg dlg;
    m_pMainWnd = &dlg;
    // The window is created only by DoModal, so this handle is still null.
    SkinSetWindowSkin(dlg.m_hWnd, "MainFrame");
    SkinSetDialogSkin("Dialog");
    dlg.DoModal();
    return FALSE;
}

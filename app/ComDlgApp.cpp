#include "app/ComDlgApp.h"
#include "app/ComDlgDlg.h"
#include "platform/skin/skin.h"
#include "platform/skin/skin_path.h"

BEGIN_MESSAGE_MAP(CComDlgApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CComDlgApp theApp;

BOOL CComDlgApp::InitInstance() {
    SkinInitialize(AfxGetInstanceHandle(), nullptr, nullptr, nullptr);
    // The folder the program is started from comes first, then the program's installed data
    // and its own folder; with no skin found the windows keep the plain look.
    SkinLoadFile(FindSkinFile(".", RunningProgramDir()).string().c_str());
    AfxEnableControlContainer();

    CComDlgDlg dlg;
    m_pMainWnd = &dlg;
    // The window is created only by DoModal, so this handle is still null.
    SkinSetWindowSkin(dlg.m_hWnd, "MainFrame");
    SkinSetDialogSkin("Dialog");
    dlg.DoModal();
    return FALSE;
}

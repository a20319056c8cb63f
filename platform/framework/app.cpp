// The application object: there is one CWinApp, and its InitInstance decides whether a
// message loop follows (true) or the process ends (false). The entry that runs it and the
// module's handle are the back end's.
#include "platform/framework/afx.h"

namespace {
CWinApp *TheApp = nullptr;
} // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR app_name) : m_hInstance(AfxGetInstanceHandle()) {
    (void)app_name; // the application's name comes from the version information
    if (!TheApp)
        TheApp = this;
}

CWinApp::~CWinApp() {
    if (TheApp == this)
        TheApp = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

// The tool ships no help, so the help command has nothing to show.
void CWinApp::OnHelp() {}

CWinApp *AfxGetApp() {
    return TheApp;
}

CWnd *AfxGetMainWnd() {
    return TheApp ? TheApp->m_pMainWnd : nullptr;
}

// Dialogs here hold only the framework's own controls; there is no control container to
// prepare.
void AfxEnableControlContainer() {}

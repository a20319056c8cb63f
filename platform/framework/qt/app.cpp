// The application object and the framework's entry: there is one CWinApp, and its
// InitInstance decides whether a message loop follows (true) or the process ends (false).
#include "platform/framework/afx_qt.h"

#include <QApplication>

namespace {

CWinApp *TheApp = nullptr;
// The module's instance handle only has to be a distinct, non-null value.
char ModuleAnchor;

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

HINSTANCE AfxGetInstanceHandle() {
    return reinterpret_cast<HINSTANCE>(&ModuleAnchor);
}

// Dialogs here hold only the framework's own controls; there is no control container to
// prepare.
void AfxEnableControlContainer() {}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}

static void NameApplication() {
    if (const char *name = AfxFindVersionString("ProductName"))
        QApplication::setApplicationName(AfxToQt(name));
    if (const char *version = AfxFindVersionString("ProductVersion"))
        QApplication::setApplicationVersion(AfxToQt(version));
}

int AfxWinMain(int argc, char **argv) {
    QApplication qt(argc, argv);
    NameApplication();
    CWinApp *app = AfxGetApp();
    if (!app)
        return 1;
    int code = 0;
    if (app->InitInstance())
        code = QApplication::exec();
    const int exit_code = app->ExitInstance();
    return code != 0 ? code : exit_code;
}

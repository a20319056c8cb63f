// The framework's entry over Qt: a QApplication named from the version information runs the
// one application object.
#include "platform/framework/qt/afx_qt.h"

#include <QApplication>

namespace {
// The module's instance handle only has to be a distinct, non-null value.
char ModuleAnchor;
} // namespace

HINSTANCE AfxGetInstanceHandle() {
    return reinterpret_cast<HINSTANCE>(&ModuleAnchor);
}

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

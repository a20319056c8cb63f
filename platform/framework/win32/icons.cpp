// Icons come from the program's own resources, put there by the resource compiler from res/.
#include "platform/framework/win32/afx_win32.h"

HICON AfxLoadIcon(UINT id) {
    // The system shares a module's icons and frees them with the module.
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
}

HICON CWinApp::LoadIcon(UINT id) const {
    return AfxLoadIcon(id);
}

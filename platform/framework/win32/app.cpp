// The framework's entry on Windows: the one application object's InitInstance, then the
// system's message loop when it asks for one.
#include "platform/framework/win32/afx_win32.h"

HINSTANCE AfxGetInstanceHandle() {
    return GetModuleHandleW(nullptr);
}

int AfxWinMain(int argc, char **argv) {
    (void)argc;
    (void)argv;
    CWinApp *app = AfxGetApp();
    if (!app)
        return 1;
    int code = 0;
    if (app->InitInstance()) {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        code = static_cast<int>(message.wParam);
    }
    const int exit_code = app->ExitInstance();
    return code != 0 ? code : exit_code;
}

// The skinning operations on Windows. A skin file is a Qt style sheet, which the system's
// controls cannot show: the windows keep the system's classic look, and every operation that
// would apply a skin reports that it did not.
#include "platform/skin/skin.h"

BOOL SkinLoadFile(LPCSTR path) {
    (void)path;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL SkinSetWindowSkin(HWND window, LPCSTR skin_name) {
    (void)window;
    (void)skin_name;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL SkinSetDialogSkin(LPCSTR skin_name) {
    (void)skin_name;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

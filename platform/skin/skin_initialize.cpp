// What every back end's skin does alike.
#include "platform/skin/skin.h"

// The skin keeps no per-module data, so there is nothing to prepare.
BOOL SkinInitialize(HINSTANCE instance, LPCSTR reserved1, LPCSTR reserved2, LPCSTR reserved3) {
    (void)instance;
    (void)reserved1;
    (void)reserved2;
    (void)reserved3;
    return TRUE;
}

// The skinning operations: a skin file gives every window of the program its look. A skin
// file is a Qt style sheet. Nothing in the program depends on a skin being applied, so a
// missing file or a window that does not exist yet simply leaves the look as it is.
#pragma once

#include "platform/win32/win32.h"

// Prepares the skinning for the module; the three further arguments are reserved and 0.
BOOL SkinInitialize(HINSTANCE instance, LPCSTR reserved1, LPCSTR reserved2, LPCSTR reserved3);
// Loads a skin file. Backslashes separate folders as slashes do; a relative path is taken
// from the current directory. On failure the skin loaded before stays.
BOOL SkinLoadFile(LPCSTR path);
// Gives one window the loaded skin; a null or unknown handle is skipped.
BOOL SkinSetWindowSkin(HWND window, LPCSTR skin_name);
// Gives every dialog of the program the loaded skin, now and whenever a skin is loaded.
BOOL SkinSetDialogSkin(LPCSTR skin_name);

// A drop as Explorer makes it: an HDROP (a DROPFILES header, then the paths in UTF-16, each
// ended by a NUL and the list by one more) sent to a window as WM_DROPFILES. The window's side
// lets go of it (DragFinish), as a receiver of a drop does.
#pragma once

#include "platform/win32/utf16.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

inline HDROP MakeDrop(const std::vector<std::string> &paths) {
    std::wstring list;
    for (const std::string &path : paths)
        list += Utf16(path) + L'\0';
    list += L'\0';
    const size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    if (!memory)
        return nullptr;
    auto *header = static_cast<DROPFILES *>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char *>(header) + sizeof(DROPFILES), list.data(),
                list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// Drops the files on the window; what its handler did is done when this returns.
inline void DropFiles(HWND window, const std::vector<std::string> &paths) {
    SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0);
}

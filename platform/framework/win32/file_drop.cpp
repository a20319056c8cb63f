// Files dragged from Explorer onto a window: the shell's WM_DROPFILES and its HDROP.
#include "platform/framework/win32/afx_win32.h"
#include "platform/win32/utf16.h"

#include <shellapi.h>

void CWnd::DragAcceptFiles(BOOL accept) {
    if (m_hWnd)
        ::DragAcceptFiles(m_hWnd, accept);
}

// The drop handle is only read here, never passed to DragFinish, so it stays with the caller. A
// null drop gives an empty list.
std::vector<AfxDroppedFile> AfxDroppedFiles(HDROP drop) {
    std::vector<AfxDroppedFile> files;
    if (!drop)
        return files;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        // Asked without a buffer, the call gives the length without its NUL: a 10-character path
        // gets 11 characters of room.
        const UINT length = DragQueryFileW(drop, index, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        path.resize(DragQueryFileW(drop, index, &path[0], length + 1));
        const DWORD attributes = GetFileAttributesW(path.c_str());
        files.push_back({Utf8(path),
                         attributes != INVALID_FILE_ATTRIBUTES &&
                             (attributes & FILE_ATTRIBUTE_DIRECTORY)});
    }
    return files;
}

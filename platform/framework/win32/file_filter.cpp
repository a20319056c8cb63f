#include "platform/framework/win32/afx_win32.h"
#include "platform/win32/utf16.h"

// The common file dialog reads the list as written, with NULs for bars; "*.*" already means
// every file to it.
std::wstring AfxWin32FileFilter(const char *filter) {
    std::wstring list = Utf16(filter);
    for (wchar_t &c : list)
        if (c == L'|')
            c = L'\0';
    // The list ends in two NULs, whether or not the text ended in "||".
    while (list.size() < 2 || list[list.size() - 1] != L'\0' || list[list.size() - 2] != L'\0')
        list.push_back(L'\0');
    return list;
}

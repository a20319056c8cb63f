// The open and save dialogs: the system's common file dialog.
#include "platform/framework/win32/afx_win32.h"
#include "platform/win32/utf16.h"

#include <commdlg.h>

#include <vector>

namespace {
// Long enough for any path the system takes.
constexpr DWORD PATH_BUFFER_CHARS = 32768;
} // namespace

INT_PTR CFileDialog::RunSystemDialog() {
    CWnd *owner = m_parent ? m_parent : AfxGetMainWnd();
    const std::wstring filter = AfxWin32FileFilter(m_filter.c_str());
    const std::wstring default_ext = Utf16(m_default_ext);
    std::vector<wchar_t> path(PATH_BUFFER_CHARS, L'\0');
    const std::wstring initial = Utf16(m_path);
    std::copy(initial.begin(), initial.begin() + std::min<size_t>(initial.size(), path.size() - 1),
              path.begin());

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner ? owner->GetSafeHwnd() : nullptr;
    ofn.lpstrFilter = m_filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = PATH_BUFFER_CHARS;
    ofn.lpstrDefExt = default_ext.empty() ? nullptr : default_ext.c_str();
    // An open dialog takes only a file that exists, as over Qt.
    ofn.Flags = m_flags | OFN_EXPLORER | OFN_NOCHANGEDIR |
                (m_open ? OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST : 0);
    if (m_open)
        ofn.Flags &= ~static_cast<DWORD>(OFN_OVERWRITEPROMPT);
    const BOOL chosen = m_open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (!chosen)
        return IDCANCEL;
    m_path = Utf8(path.data());
    return IDOK;
}

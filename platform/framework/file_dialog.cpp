// The open and save dialogs: what every back end shares. A hook answers them instead of the
// back end's own dialog (tests, scripted runs).
#include "platform/framework/afx.h"

#include <utility>

namespace {
AfxFileDialogHook FileDialogHook;
}

void AfxSetFileDialogHook(AfxFileDialogHook hook) {
    FileDialogHook = std::move(hook);
}

CFileDialog::CFileDialog(BOOL open_file_dialog, LPCSTR default_ext, LPCSTR file_name, DWORD flags,
                         LPCSTR filter, CWnd *parent)
    : m_open(open_file_dialog != FALSE), m_filter(filter ? filter : ""), m_parent(parent),
      m_path(file_name ? file_name : "") {
    m_default_ext = default_ext ? default_ext : "";
    m_flags = flags;
}

INT_PTR CFileDialog::DoModal() {
    if (FileDialogHook) {
        std::string path = m_path;
        if (!FileDialogHook(path))
            return IDCANCEL;
        m_path = path;
        return IDOK;
    }
    return RunSystemDialog();
}

CString CFileDialog::GetPathName() const {
    return m_path;
}

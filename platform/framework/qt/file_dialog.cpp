// The open and save dialogs. A hook answers them instead (tests, scripted runs).
#include "platform/framework/qt/afx_qt.h"
#include "platform/framework/qt/file_filter.h"

#include <QFileDialog>
#include <QFileInfo>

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
    CWnd *owner = m_parent ? m_parent : AfxGetMainWnd();
    QFileDialog dialog(owner && owner->impl() ? owner->impl()->widget.data() : nullptr);
    dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(m_open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(AfxQtFileFilter(m_filter.c_str()));
    if (!m_default_ext.empty())
        dialog.setDefaultSuffix(AfxToQt(m_default_ext.c_str()));
    if (!m_path.empty())
        dialog.selectFile(AfxToQt(m_path.c_str()));
    if (!(m_flags & OFN_OVERWRITEPROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return IDCANCEL;
    m_path = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath().toStdString();
    return IDOK;
}

CString CFileDialog::GetPathName() const {
    return m_path;
}

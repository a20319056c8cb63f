// The open and save dialogs, as Qt shows them.
#include "platform/framework/qt/afx_qt.h"
#include "platform/framework/qt/file_filter.h"

#include <QFileDialog>
#include <QFileInfo>

INT_PTR CFileDialog::RunSystemDialog() {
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

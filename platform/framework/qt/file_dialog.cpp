// The open and save dialogs, as Qt shows them.
#include "platform/framework/qt/afx_qt.h"
#include "platform/framework/qt/file_filter.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace {

// The program keeps nothing between runs, yet Qt's file dialog saves its last folder, view
// and history for the user (QtProject.conf in the user's configuration folder) as it closes.
// Qt's settings for the user lead into a folder that cannot be made, a file standing where it
// would be, so they are neither read nor written.
void KeepNoSettings() {
    static const bool kept_off = [] {
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
        return true;
    }();
    (void)kept_off;
}

} // namespace

INT_PTR CFileDialog::RunSystemDialog() {
    KeepNoSettings();
    CWnd *owner = m_parent ? m_parent : AfxGetMainWnd();
    QFileDialog dialog(owner && owner->impl() ? owner->impl()->widget.data() : nullptr);
    // A desktop's own dialog would keep the file among its recent ones, out of our reach.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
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

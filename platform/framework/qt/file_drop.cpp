// Files dragged from a file manager onto a window: Qt's drop as the window's WM_DROPFILES.
#include "platform/framework/qt/afx_qt.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

void CWnd::DragAcceptFiles(BOOL accept) {
    if (!m_impl || !m_impl->widget)
        return;
    m_impl->widget->setAcceptDrops(accept != FALSE);
    // Qt hands a drop to the innermost widget that takes drops, and its edit fields take text:
    // they would keep the files from the window, as the system's controls never do.
    if (accept)
        for (QWidget *child : m_impl->widget->findChildren<QWidget *>())
            child->setAcceptDrops(false);
}

bool AfxCarriesFiles(const QMimeData *data) {
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return !urls.isEmpty() &&
           std::all_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

void AfxDropFiles(CWndImpl *impl, const QMimeData *data) {
    if (!AfxCarriesFiles(data))
        return;
    HDROP__ drop;
    for (const QUrl &url : data->urls()) {
        const QFileInfo file(url.toLocalFile());
        drop.files.push_back({file.absoluteFilePath().toStdString(), file.isDir()});
    }
    AfxSendMessage(impl, WM_DROPFILES, reinterpret_cast<WPARAM>(&drop), 0);
}

std::vector<AfxDroppedFile> AfxDroppedFiles(HDROP drop) {
    return drop ? drop->files : std::vector<AfxDroppedFile>();
}

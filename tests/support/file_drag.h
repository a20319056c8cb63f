// Files dragged from a file manager and let go over a Qt window, as the window system hands
// them to it: a drag entering at a point of the widget, then the drop there. Qt itself finds
// the widget under the point that takes drops, as it does for a real drag.
#pragma once

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <string>
#include <vector>

namespace qz_test {

inline QList<QUrl> LocalFiles(const std::vector<std::string> &paths) {
    QList<QUrl> urls;
    for (const std::string &path : paths)
        urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
    return urls;
}

// Drags the URLs over the middle of `over`, a widget of the top-level `window`, and lets go;
// true when the drop was taken.
inline bool DragAndDrop(QWidget *window, QWidget *over, const QList<QUrl> &urls) {
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle || !over)
        return false;
    const QPoint at = over->mapTo(window, over->rect().center());
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &drop);
    return drop.isAccepted();
}

} // namespace qz_test

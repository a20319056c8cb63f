/*
 * Keeps one Qt style sheet for the whole process and puts it on widgets. Loading a file stores its
 * text; after that it can be set on one window or on the whole application. A request to skin the
 * dialogs is remembered, so it may come before the load that makes it possible.
 */
#include "platform/skin/skin.h"
#include "platform/framework/afx_qt.h"

#include <QApplication>
#include <QFile>

namespace {

struct SkinState {
    bool initialised = false;
    bool loaded = false;
    QString style_sheet;
    bool dialogs_skinned = false;
};

SkinState &State() {
    static SkinState state;
    return state;
}

// The cast gives null without an application object, or with one that is no QApplication and so
// has no style sheet to set.
bool ApplyToDialogs() {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || !State().loaded)
        return false;
    app->setStyleSheet(State().style_sheet);
    return true;
}

} // namespace

BOOL SkinInitialize(HINSTANCE instance, LPCSTR reserved1, LPCSTR reserved2, LPCSTR reserved3) {
    (void)instance;
    (void)reserved1;
    (void)reserved2;
    (void)reserved3;
    State().initialised = true;
    return TRUE;
}

BOOL SkinLoadFile(LPCSTR path) {
    if (!path || !*path)
        return FALSE;
    const QString local_path = QString::fromUtf8(path).replace('\\', '/');
    QFile file(local_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return FALSE;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return FALSE;
    State().style_sheet = QString::fromUtf8(content);
    State().loaded = true;
    if (State().dialogs_skinned)
        ApplyToDialogs();
    return TRUE;
}

BOOL SkinSetWindowSkin(HWND window, LPCSTR skin_name) {
    (void)skin_name; // one skin file holds one look for every window
    QWidget *widget = AfxWidgetFromHandle(window);
    if (!widget || !State().loaded)
        return FALSE;
    // The widget gets the sheet as it is now; a later load doesn't renew it here.
    widget->setStyleSheet(State().style_sheet);
    return TRUE;
}

BOOL SkinSetDialogSkin(LPCSTR skin_name) {
    (void)skin_name;
    State().dialogs_skinned = true;
    return ApplyToDialogs() ? TRUE : FALSE;
}

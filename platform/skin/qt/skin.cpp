#include "platform/skin/skin.h"
#include "platform/framework/qt/afx_qt.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>

namespace {

// Gives each dialog the skin when it is first shown. A sheet set on the whole application
// before a dialog exists makes Qt paint the dialog in a default face instead of its own
// font, so the skin goes on every dialog once it is built.
class DialogSkinner : public QObject {
public:
    QString style_sheet;

    void Apply(QDialog *dialog) const {
        dialog->setStyleSheet(style_sheet);
        dialog->setProperty(SkinnedProperty, true);
    }

    void ApplyToShownDialogs() const {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(window);
                dialog && dialog->property(SkinnedProperty).toBool())
                Apply(dialog);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QDialog *>(watched);
                dialog && dialog->isWindow() && !dialog->property(SkinnedProperty).toBool())
                Apply(dialog);
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr const char *SkinnedProperty = "qz_skinned";
};

struct SkinState {
    bool loaded = false;
    QString style_sheet;
    DialogSkinner *dialog_skinner = nullptr; // set once dialogs are to be skinned
};

SkinState &State() {
    static SkinState state;
    return state;
}

} // namespace

BOOL SkinLoadFile(LPCSTR path) {
    if (!path || !*path)
        return FALSE;
    QFile file(QString::fromUtf8(path).replace('\\', '/'));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return FALSE;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return FALSE;
    State().style_sheet = QString::fromUtf8(content);
    State().loaded = true;
    if (DialogSkinner *skinner = State().dialog_skinner) {
        skinner->style_sheet = State().style_sheet;
        skinner->ApplyToShownDialogs();
    }
    return TRUE;
}

BOOL SkinSetWindowSkin(HWND window, LPCSTR skin_name) {
    (void)skin_name; // one skin file holds one look for every window
    QWidget *widget = AfxWidgetFromHandle(window);
    if (!widget || !State().loaded)
        return FALSE;
    widget->setStyleSheet(State().style_sheet);
    return TRUE;
}

BOOL SkinSetDialogSkin(LPCSTR skin_name) {
    (void)skin_name;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !State().loaded)
        return FALSE;
    if (!State().dialog_skinner) {
        State().dialog_skinner = new DialogSkinner;
        State().dialog_skinner->setParent(app);
        app->installEventFilter(State().dialog_skinner);
    }
    State().dialog_skinner->style_sheet = State().style_sheet;
    State().dialog_skinner->ApplyToShownDialogs();
    return TRUE;
}

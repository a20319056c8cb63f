/*
 * Carries a dialog window's Qt events to its CWndImpl as classic window messages. Keys arrive by
 * two routes, the event filter on the controls and the widget's own keyPressEvent, and both meet
 * in KeyPressed. Dialog keys, the close box, accept and reject all end in Command, which sends
 * WM_COMMAND and leaves the outcome to the handler. ForgetWindow clears m_impl, after which events
 * send no messages.
 */
#include "platform/framework/qt/dialog_widget.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

AfxPostedMessageEvent::AfxPostedMessageEvent(HWND target_, UINT message_, WPARAM wparam_,
                                             LPARAM lparam_)
    : QEvent(EventType()), target(target_), message(message_), wparam(wparam_), lparam(lparam_) {}

// registerEventType hands out a new number on each call, so the first one is kept; the constructor
// and AfxDialogWidget::event must agree on it.
QEvent::Type AfxPostedMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

AfxDialogWidget::AfxDialogWidget(CWndImpl *impl, QWidget *parent) : QDialog(parent), m_impl(impl) {}

// The search is recursive, so inner widgets such as a combo box's edit field are watched too.
// Children added later are not.
void AfxDialogWidget::WatchControls() {
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
}

void AfxDialogWidget::Command(int id) {
    if (m_impl)
        AfxSendMessage(m_impl, WM_COMMAND,
                       static_cast<WPARAM>(static_cast<UINT>(id) & 0xFFFFu) |
                           (static_cast<WPARAM>(BN_CLICKED) << 16),
                       0);
}

// The first push button with the default style wins, and IDOK is returned even if no control has
// that id. The caller must have checked m_impl.
int AfxDialogWidget::DefaultButtonId() const {
    for (const auto &control : m_impl->controls)
        if (control->kind == AfxControlKind::PushButton &&
            (control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return control->id;
    return IDOK;
}

bool AfxDialogWidget::KeyPressed(QKeyEvent *event, QWidget *focus) {
    if (!m_impl)
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        Command(IDCANCEL);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A push button with the focus takes Enter itself; anywhere else it goes to the
        // default button, unless that button is disabled.
        for (const auto &control : m_impl->controls)
            if (control->kind == AfxControlKind::PushButton && control->widget == focus) {
                // The handler may end the dialog, so the loop over its controls is not resumed
                // after this.
                Command(control->id);
                return true;
            }
        // If the default button is, say, id 5 and disabled, Enter is swallowed and nothing is
        // sent. If no control has the id, the command still goes out.
        const int id = DefaultButtonId();
        for (const auto &control : m_impl->controls)
            if (control->id == id && control->widget && !control->widget->isEnabled())
                return true;
        Command(id);
        return true;
    }
    default:
        return false;
    }
}

bool AfxDialogWidget::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // A combo box's open list is a window of its own and keeps its keys.
        if (widget && widget->window() == this) {
            QWidget *focus = widget;
            // The edit field of a combo box stands for the combo box.
            if (auto *combo = qobject_cast<QComboBox *>(widget->parentWidget()))
                focus = combo;
            // Returning true stops the key before the control sees it; otherwise Enter would also
            // be typed into a multi-line edit.
            if (KeyPressed(static_cast<QKeyEvent *>(event), focus))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Passing the dialog itself as the focus matches no push button, so Enter here goes to the default
// button.
void AfxDialogWidget::keyPressEvent(QKeyEvent *event) {
    if (!KeyPressed(event, this))
        QDialog::keyPressEvent(event);
}

bool AfxDialogWidget::event(QEvent *event) {
    if (event->type() == AfxPostedMessageEvent::EventType()) {
        auto *posted = static_cast<AfxPostedMessageEvent *>(event);
        // The target is looked up from its handle at delivery, not when the event was made. Once
        // m_impl is cleared, the event is consumed without effect.
        if (m_impl)
            AfxSendMessage(AfxImplFromHandle(posted->target), posted->message, posted->wparam,
                           posted->lparam);
        return true;
    }
    if (m_impl && (event->type() == QEvent::WindowActivate ||
                   event->type() == QEvent::WindowDeactivate)) {
        const WPARAM state = event->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE;
        const WPARAM minimized = isMinimized() ? 1 : 0;
        // The shift binds tighter than the bitwise or: the activation state fills the low word and
        // the minimized flag the high one, so 1 and 1 give 0x10001.
        AfxSendMessage(m_impl, WM_ACTIVATE, state | minimized << 16, 0);
    }
    return QDialog::event(event);
}

void AfxDialogWidget::dragEnterEvent(QDragEnterEvent *event) {
    if (m_impl && AfxCarriesFiles(event->mimeData()))
        event->acceptProposedAction();
}

void AfxDialogWidget::dragMoveEvent(QDragMoveEvent *event) {
    if (m_impl && AfxCarriesFiles(event->mimeData()))
        event->acceptProposedAction();
}

void AfxDialogWidget::dropEvent(QDropEvent *event) {
    if (!m_impl || !AfxCarriesFiles(event->mimeData()))
        return;
    event->acceptProposedAction();
    AfxDropFiles(m_impl, event->mimeData());
}

void AfxDialogWidget::closeEvent(QCloseEvent *event) {
    // The close box and the system menu's close item cancel the dialog; whether it ends is
    // the dialog's decision.
    event->ignore();
    Command(IDCANCEL);
}

void AfxDialogWidget::paintEvent(QPaintEvent *event) {
    if (!m_impl) {
        QDialog::paintEvent(event);
        return;
    }
    // CPaintDC creates its painter only while this flag is set, because Qt allows painting on a
    // widget only during its paint event.
    m_impl->in_paint = true;
    AfxSendMessage(m_impl, WM_PAINT, 0, 0);
    // The handler may have led to ForgetWindow, so the pointer is tested again before the flag is
    // cleared.
    if (m_impl)
        m_impl->in_paint = false;
}

// The base class is not called, so the dialog neither closes nor gets a result here; that is up to
// its IDOK handler.
void AfxDialogWidget::accept() {
    Command(IDOK);
}

void AfxDialogWidget::reject() {
    Command(IDCANCEL);
}

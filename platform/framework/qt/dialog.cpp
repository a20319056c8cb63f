// Dialogs built from a template, run modally or created for a caller that drives them.
#include "platform/framework/qt/dialog_builder.h"
#include "platform/win32/posix/linux_extras.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

// Called on the posting thread: only queues the message for the dialog's own thread. The
// dialog unregisters before its widget goes, so the target is alive here.
void PostedMessageSink(void *context, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *impl = static_cast<CWndImpl *>(context);
    // postEvent may be called from any thread and takes ownership of the event.
    QCoreApplication::postEvent(
        impl->post_target, new AfxPostedMessageEvent(AfxHandleOf(impl), message, wparam, lparam));
}

void CentreOnScreen(QWidget *widget) {
    QScreen *screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame includes the title bar: a 400x300 frame on a 1920x1040 area at the origin moves to
    // (760, 370).
    QRect frame = widget->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    widget->move(frame.topLeft());
}

void FocusFirstTabStop(CWndImpl *impl) {
    for (const auto &control : impl->controls) {
        QWidget *widget = control->widget;
        // isVisibleTo also holds while the dialog itself is still hidden, so only controls hidden
        // in their own right are skipped.
        if (widget && (control->style & WS_TABSTOP) && widget->isVisibleTo(impl->widget) &&
            widget->isEnabled()) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace

void AfxPostToWindow(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    CWndImpl *impl = AfxImplFromHandle(window);
    if (!impl || !impl->dialog || !impl->dialog->impl())
        return;
    // A control's message is queued at its dialog's widget, but the event keeps the control's own
    // handle.
    QCoreApplication::postEvent(impl->dialog->impl()->widget,
                                new AfxPostedMessageEvent(window, message, wparam, lparam));
}

BOOL CDialog::CreateFromTemplate(bool modal) {
    const AfxDialogTemplate *dialog_template = AfxFindDialogTemplate(m_template_id);
    if (m_impl || !dialog_template || !QApplication::instance())
        return FALSE;

    auto *impl = new CWndImpl;
    impl->dialog = this;
    QWidget *parent_widget =
        m_parent && m_parent->impl() ? m_parent->impl()->widget.data() : nullptr;
    AfxDialogWidget *widget = AfxBuildDialog(impl, *dialog_template, parent_widget);
    if (modal)
        widget->setWindowModality(Qt::ApplicationModal);
    AfxRememberHandle(impl);
    attach(impl);
    // Set before registering, because another thread may post through the sink as soon as the
    // window is registered.
    impl->post_target = widget;
    win32_linux::RegisterWindow(m_hWnd, &PostedMessageSink, impl);

    BOOL focus_default = TRUE;
    {
        // OnInitDialog may destroy the dialog; the scope makes DestroyWindow defer the widget's
        // deletion until control is back in the loop.
        AfxHandlerScope scope;
        focus_default = OnInitDialog();
    }
    // A null m_impl means impl is already freed, so it is tested first. A dialog that was merely
    // ended still counts as created, but is not shown.
    if (!m_impl || impl->ended)
        return m_impl != nullptr;
    if (dialog_template->style & WS_VISIBLE) {
        widget->show();
        CentreOnScreen(widget);
        widget->activateWindow();
    }
    if (focus_default)
        FocusFirstTabStop(impl);
    return TRUE;
}

// Returns -1 if creation fails. If OnInitDialog calls EndDialog(IDOK), the loop is skipped and
// IDOK is returned.
INT_PTR CDialog::DoModal() {
    if (!CreateFromTemplate(true))
        return -1;
    CWndImpl *impl = m_impl;
    if (impl && !impl->ended) {
        if (!impl->widget->isVisible()) {
            impl->widget->show();
            CentreOnScreen(impl->widget);
        }
        QEventLoop loop;
        impl->modal_loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        // The dialog may have been destroyed inside the loop, so impl is compared before it is
        // touched. The pointer must not outlive the local loop.
        if (m_impl == impl)
            impl->modal_loop = nullptr;
    }
    // Read before DestroyWindow frees the result with impl.
    const int result = m_impl ? m_impl->result : IDCANCEL;
    DestroyWindow();
    return result;
}

// Only hides the window and stops the loop; the window exists until DestroyWindow, which DoModal
// calls itself.
void CDialog::EndDialog(int result) {
    if (!m_impl)
        return;
    m_impl->result = result;
    m_impl->ended = true;
    if (m_impl->widget)
        m_impl->widget->hide();
    if (m_impl->modal_loop)
        m_impl->modal_loop->exit(result);
}

// Does nothing without a window, so the destructor can call it after an earlier destruction.
void CDialog::DestroyWindow() {
    CWndImpl *impl = m_impl;
    if (!impl)
        return;
    if (CWinApp *app = AfxGetApp(); app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    // From here on no posted message reaches the dialog.
    win32_linux::UnregisterWindow(m_hWnd);
    // Lets a DoModal still waiting further up the stack return.
    if (impl->modal_loop)
        impl->modal_loop->exit(impl->result);
    for (auto &timer : impl->timers)
        timer.second->stop();
    impl->timers.clear();

    for (auto &control : impl->controls) {
        // A copy, so that a detach that changes the control's list cannot upset the iteration.
        const std::vector<CWnd *> attached = control->attached;
        for (CWnd *window : attached)
            window->detach();
        AfxForgetHandle(control.get());
    }
    detach();
    AfxForgetHandle(impl);

    // The QPointer is null if Qt has already deleted the widget, for instance along with its
    // parent.
    auto *widget = static_cast<AfxDialogWidget *>(impl->widget.data());
    if (widget) {
        widget->ForgetWindow();
        widget->hide();
        // A handler of the dialog may still be running inside one of its widgets.
        if (AfxHandlerScope::Active())
            widget->deleteLater();
        else
            delete widget;
    }
    // Frees the controls and GetDlgItem's wrappers too, even when the widget itself lingers until
    // its deferred deletion.
    delete impl;
}

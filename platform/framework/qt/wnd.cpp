// Windows and their handles: the operations every window and control shares.
#include "platform/framework/qt/afx_qt.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Backs CWnd with Qt widgets, using a CWndImpl's address as its HWND. The set here holds the
// addresses that still count as windows, so an impl has to be remembered before its handle
// resolves and forgotten before it is freed. Sent messages and timer ticks meet in AfxSendMessage,
// which offers them to a dialog's message map first and then to the default for the control's
// kind. Text calls skip that path and go straight to the widget, chosen by the same kind.
std::set<CWndImpl *> &LiveWindows() {
    static std::set<CWndImpl *> live;
    return live;
}

// A depth rather than a flag, because handlers nest: one that sends a message to a dialog raises
// it from 1 to 2, and the return to 1 must still count as active.
int HandlerDepth = 0;

// Multi-line edits keep "\n" inside; the program reads and writes "\r\n", as the system's
// edit control does.
QString ToEditText(const char *text) {
    return AfxToQt(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The casts are unchecked, so impl.kind has to agree with the class of the widget. A window whose
// widget is gone reads as empty.
QString WindowText(const CWndImpl &impl) {
    QWidget *w = impl.widget;
    if (!w)
        return QString();
    switch (impl.kind) {
    case AfxControlKind::Dialog:
        return w->windowTitle();
    case AfxControlKind::PushButton:
        return static_cast<QAbstractButton *>(w)->text();
    case AfxControlKind::GroupBox:
        return static_cast<QGroupBox *>(w)->title();
    case AfxControlKind::Edit:
        return static_cast<QLineEdit *>(w)->text();
    // Line breaks grow on the way out: a widget holding "a\nb" is read as the four characters
    // "a\r\nb".
    case AfxControlKind::MultiLineEdit:
        return static_cast<QPlainTextEdit *>(w)->toPlainText().replace(QStringLiteral("\n"),
                                                                       QStringLiteral("\r\n"));
    case AfxControlKind::ComboBox: {
        auto *combo = static_cast<QComboBox *>(w);
        return combo->isEditable() ? combo->lineEdit()->text() : combo->currentText();
    }
    case AfxControlKind::Static:
        return static_cast<QLabel *>(w)->text();
    }
    return QString();
}

void SetText(CWndImpl &impl, const char *text) {
    QWidget *w = impl.widget;
    if (!w)
        return;
    switch (impl.kind) {
    case AfxControlKind::Dialog:
        w->setWindowTitle(AfxToQt(text));
        break;
    case AfxControlKind::PushButton:
        static_cast<QAbstractButton *>(w)->setText(AfxToQt(text));
        break;
    case AfxControlKind::GroupBox:
        static_cast<QGroupBox *>(w)->setTitle(AfxToQt(text));
        break;
    case AfxControlKind::Edit:
        static_cast<QLineEdit *>(w)->setText(AfxToQt(text));
        break;
    case AfxControlKind::MultiLineEdit:
        // Replacing the text leaves the view at its top: the edit does not scroll by itself.
        static_cast<QPlainTextEdit *>(w)->setPlainText(ToEditText(text));
        break;
    case AfxControlKind::ComboBox: {
        auto *combo = static_cast<QComboBox *>(w);
        // Only an editable combo box has a line edit to write to; for a plain list the text is
        // ignored and the selection stays.
        if (combo->isEditable())
            combo->lineEdit()->setText(AfxToQt(text));
        break;
    }
    case AfxControlKind::Static:
        static_cast<QLabel *>(w)->setText(AfxToQt(text));
        break;
    }
}

LRESULT DialogDefaultProc(CWndImpl *impl, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SETICON: {
        // Whatever wparam holds, the index comes out as one of the two icon slots; anything other
        // than ICON_BIG counts as small.
        const int which = wparam == ICON_BIG ? ICON_BIG : ICON_SMALL;
        HICON previous = impl->icons[which];
        impl->icons[which] = reinterpret_cast<HICON>(lparam);
        // Qt keeps one icon for a window; the big one, and the small one until there is one.
        HICON shown = impl->icons[ICON_BIG] ? impl->icons[ICON_BIG] : impl->icons[ICON_SMALL];
        if (impl->widget)
            impl->widget->setWindowIcon(AfxQIcon(shown));
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_ICONERASEBKGND: {
        auto *painter = reinterpret_cast<QPainter *>(wparam);
        if (painter && impl->widget)
            painter->fillRect(impl->widget->rect(), impl->widget->palette().window());
        return 1;
    }
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(impl->icons[ICON_BIG]);
    default:
        return 0;
    }
}

// A control without a default of its own answers 0. For a combo box the handled flag is dropped,
// so the caller gets the result alone.
LRESULT DefaultProc(CWndImpl *impl, UINT message, WPARAM wparam, LPARAM lparam) {
    if (impl->kind == AfxControlKind::Dialog)
        return DialogDefaultProc(impl, message, wparam, lparam);
    bool handled = false;
    if (impl->kind == AfxControlKind::ComboBox)
        return AfxComboBoxProc(impl, message, wparam, lparam, &handled);
    return 0;
}

} // namespace

AfxHandlerScope::AfxHandlerScope() {
    ++HandlerDepth;
}
AfxHandlerScope::~AfxHandlerScope() {
    --HandlerDepth;
}
bool AfxHandlerScope::Active() {
    return HandlerDepth > 0;
}

HWND AfxHandleOf(CWndImpl *impl) {
    return reinterpret_cast<HWND>(impl);
}

void AfxRememberHandle(CWndImpl *impl) {
    LiveWindows().insert(impl);
}

// Compares the address without reading through it, so a handle kept after its window was forgotten
// yields nullptr instead of a touch on freed memory.
CWndImpl *AfxImplFromHandle(HWND window) {
    auto *impl = reinterpret_cast<CWndImpl *>(window);
    return LiveWindows().count(impl) ? impl : nullptr;
}

QWidget *AfxWidgetFromHandle(HWND window) {
    CWndImpl *impl = AfxImplFromHandle(window);
    return impl ? impl->widget.data() : nullptr;
}

void AfxForgetHandle(CWndImpl *impl) {
    LiveWindows().erase(impl);
}

// A null impl is allowed and answers 0, which lets callers pass a failed handle lookup straight
// in. The handler scope covers just the dialog's message map: it closes before the default runs,
// and messages to controls don't open one.
LRESULT AfxSendMessage(CWndImpl *impl, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!impl)
        return 0;
    if (impl->kind == AfxControlKind::Dialog && impl->dialog) {
        AfxHandlerScope scope;
        // WM_COMMAND packs two numbers in wparam: 0x000103E9 splits into code 1 and id 1001. Other
        // messages are dispatched with both as 0.
        const UINT code = message == WM_COMMAND ? static_cast<UINT>((wparam >> 16) & 0xFFFFu) : 0;
        const UINT id = message == WM_COMMAND ? static_cast<UINT>(wparam & 0xFFFFu) : 0;
        LRESULT result = 0;
        if (impl->dialog->DispatchMessage(message, code, id, wparam, lparam, &result))
            return result;
    }
    return DefaultProc(impl, message, wparam, lparam);
}

// ---- CWnd ---------------------------------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd() {
    detach();
}

void CWnd::attach(CWndImpl *impl) {
    // Leaving the old window first keeps this object in at most one attached list, and there once.
    // Attaching nullptr therefore equals detaching.
    detach();
    m_impl = impl;
    m_hWnd = AfxHandleOf(impl);
    if (impl)
        impl->attached.push_back(this);
}

// Shrinks the impl's attached list, so code that detaches every CWnd of a window must loop over a
// copy of it. The destructor relies on this to leave no pointer to a dead CWnd behind.
void CWnd::detach() {
    if (m_impl) {
        auto &list = m_impl->attached;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    m_impl = nullptr;
    m_hWnd = nullptr;
}

// Controls and wrappers are parallel lists, so an index found in one is used in the other. With
// repeated ids the first control wins. The wrapper still belongs to the impl; callers must not
// delete it.
CWnd *CWnd::GetDlgItem(int id) const {
    if (!m_impl)
        return nullptr;
    for (size_t i = 0; i < m_impl->controls.size(); ++i)
        if (m_impl->controls[i]->id == id)
            return m_impl->wrappers[i].get();
    return nullptr;
}

int CWnd::GetDlgCtrlID() const {
    return m_impl ? m_impl->id : 0;
}

void CWnd::SetWindowText(LPCSTR text) {
    if (m_impl)
        SetText(*m_impl, text);
}

int CWnd::GetWindowText(LPSTR buffer, int max_count) const {
    if (!buffer || max_count <= 0)
        return 0;
    CString text;
    GetWindowText(text);
    // One place is kept for the NUL: "Hello" with max_count 4 copies "Hel" and returns 3. The
    // limit counts UTF-8 bytes, not characters.
    const size_t n = std::min(text.size(), static_cast<size_t>(max_count - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void CWnd::GetWindowText(CString &text) const {
    text = m_impl ? WindowText(*m_impl).toStdString() : std::string();
}

// Counts UTF-8 bytes to match what GetWindowText copies, so "é" counts as 2. A buffer for the
// whole text needs one more for the NUL.
int CWnd::GetWindowTextLength() const {
    return m_impl ? static_cast<int>(WindowText(*m_impl).toUtf8().size()) : 0;
}

BOOL CWnd::EnableWindow(BOOL enable) {
    if (!m_impl || !m_impl->widget)
        return FALSE;
    // Read before the change because the answer describes the old state: TRUE if the window was
    // disabled until now.
    const BOOL was_disabled = m_impl->widget->testAttribute(Qt::WA_Disabled) ? TRUE : FALSE;
    m_impl->widget->setEnabled(enable != FALSE);
    return was_disabled;
}

BOOL CWnd::IsWindowEnabled() const {
    return m_impl && m_impl->widget && !m_impl->widget->testAttribute(Qt::WA_Disabled);
}

BOOL CWnd::IsWindowVisible() const {
    return m_impl && m_impl->widget && m_impl->widget->isVisible();
}

BOOL CWnd::IsIconic() const {
    return m_impl && m_impl->widget && m_impl->widget->isWindow() && m_impl->widget->isMinimized();
}

void CWnd::GetClientRect(CRect *rect) const {
    if (!rect)
        return;
    *rect = CRect();
    if (m_impl && m_impl->widget) {
        rect->right = m_impl->widget->width();
        rect->bottom = m_impl->widget->height();
    }
}

// Travels as a message, so a dialog's own map sees WM_SETICON before the default stores the icon
// and returns the one it replaced.
HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    return AfxSendMessage(m_impl, message, wparam, lparam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (!m_impl || !m_impl->widget)
        return FALSE;
    AfxPostToWindow(m_hWnd, message, wparam, lparam);
    return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse_ms, void *timer_proc) {
    (void)timer_proc; // ticks always arrive as WM_TIMER
    if (!m_impl || !m_impl->widget || id == 0)
        return 0;
    // A reference into the map: a new id creates a null slot that is filled below, while a known
    // id reuses its timer and gets no second connection, which would double its ticks.
    QTimer *&timer = m_impl->timers[id];
    if (!timer) {
        timer = new QTimer(m_impl->widget);
        timer->setTimerType(Qt::PreciseTimer);
        // The tick captures the handle, not this CWnd, which may be gone by then. Each tick looks
        // it up again, and a forgotten window turns it into a no-op.
        HWND window = m_hWnd;
        QObject::connect(timer, &QTimer::timeout, [window, id] {
            AfxSendMessage(AfxImplFromHandle(window), WM_TIMER, id, 0);
        });
    }
    timer->start(static_cast<int>(elapse_ms));
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    if (!m_impl)
        return FALSE;
    auto found = m_impl->timers.find(id);
    if (found == m_impl->timers.end())
        return FALSE;
    // The timer may be the one whose tick is being handled right now.
    found->second->stop();
    found->second->deleteLater();
    // Dropping the entry at once lets the handler call SetTimer with the same id and get a fresh
    // timer while the old one awaits deletion.
    m_impl->timers.erase(found);
    return TRUE;
}

void CWnd::Invalidate() {
    if (m_impl && m_impl->widget)
        m_impl->widget->update();
}

// Qt paints a window's background and controls itself; nothing is left to the default.
void CWnd::OnPaint() {}

void CWnd::OnTimer(UINT_PTR id) {
    (void)id;
}

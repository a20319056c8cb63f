// Windows and their handles: the operations every window and control shares, as the
// system's own calls on the real window.
#include "platform/framework/win32/afx_win32.h"
#include "platform/win32/utf16.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Built on first use, so it exists whenever the first window registers. It holds plain pointers
// and owns nothing; an entry must be taken out with AfxForgetHandle before its CWndImpl goes away,
// or the search by handle would read freed memory.
std::set<CWndImpl *> &LiveWindows() {
    static std::set<CWndImpl *> live;
    return live;
}

// The length the system reports may be larger than the text it then copies, so the string is cut
// to the count really copied: a reported 12 with 9 copied leaves 9 characters.
std::wstring TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return std::wstring();
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, &text[0], length + 1);
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return text;
}

} // namespace

void AfxRememberHandle(CWndImpl *impl) {
    LiveWindows().insert(impl);
}

void AfxForgetHandle(CWndImpl *impl) {
    LiveWindows().erase(impl);
}

// A linear search that compares the handle each entry holds now. Null is turned away first, so it
// can't match an entry whose hwnd is null.
CWndImpl *AfxImplFromHandle(HWND window) {
    if (!window)
        return nullptr;
    for (CWndImpl *impl : LiveWindows())
        if (impl->hwnd == window)
            return impl;
    return nullptr;
}

// ---- CWnd ---------------------------------------------------------------------------------

CWnd::CWnd() = default;

// Leaves the list of attached wrappers, which would otherwise keep a pointer to a destroyed
// object.
CWnd::~CWnd() {
    detach();
}

// Detaching first keeps a wrapper in at most one list, and once only, even when it is attached
// again to the same impl. m_hWnd is a copy taken at this moment.
void CWnd::attach(CWndImpl *impl) {
    detach();
    m_impl = impl;
    m_hWnd = impl ? impl->hwnd : nullptr;
    if (impl)
        impl->attached.push_back(this);
}

void CWnd::detach() {
    if (m_impl) {
        auto &list = m_impl->attached;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    m_impl = nullptr;
    m_hWnd = nullptr;
}

// controls and wrappers run in parallel: the wrapper at index i belongs to the control at index i,
// so both must change together. With duplicate ids the first wins. The wrapper stays owned by the
// list; callers must not delete it.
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
    if (m_hWnd)
        SetWindowTextW(m_hWnd, Utf16(text).c_str());
}

// max_count is in bytes of UTF-8 and includes the NUL: with 5, a 9-byte text gives 4 bytes, a NUL
// and the result 4.
int CWnd::GetWindowText(LPSTR buffer, int max_count) const {
    if (!buffer || max_count <= 0)
        return 0;
    CString text;
    GetWindowText(text);
    const size_t n = std::min(text.size(), static_cast<size_t>(max_count - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void CWnd::GetWindowText(CString &text) const {
    text = m_hWnd ? Utf8(TextOf(m_hWnd)) : std::string();
}

// In bytes of UTF-8, as the program counts its texts.
int CWnd::GetWindowTextLength() const {
    return m_hWnd ? static_cast<int>(Utf8(TextOf(m_hWnd)).size()) : 0;
}

// The result tells the state before the call: nonzero if the window was disabled.
BOOL CWnd::EnableWindow(BOOL enable) {
    return m_hWnd ? ::EnableWindow(m_hWnd, enable) : FALSE;
}

BOOL CWnd::IsWindowEnabled() const {
    return m_hWnd && ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::IsWindowVisible() const {
    return m_hWnd && ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::IsIconic() const {
    return m_hWnd && ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(CRect *rect) const {
    if (!rect)
        return;
    *rect = CRect();
    RECT client;
    if (m_hWnd && ::GetClientRect(m_hWnd, &client)) {
        rect->left = client.left;
        rect->top = client.top;
        rect->right = client.right;
        rect->bottom = client.bottom;
    }
}

// Returns the icon set before, as WM_SETICON does, or null without a window, where SendMessage
// gives 0.
HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    return m_hWnd ? AfxSendTextMessage(m_hWnd, message, wparam, lparam) : 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    return m_hWnd ? ::PostMessageW(m_hWnd, message, wparam, lparam) : FALSE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse_ms, void *timer_proc) {
    (void)timer_proc; // ticks always arrive as WM_TIMER
    if (!m_hWnd || id == 0)
        return 0;
    // Setting an id that is already running on this window replaces that timer.
    return ::SetTimer(m_hWnd, id, elapse_ms, nullptr);
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    return m_hWnd ? ::KillTimer(m_hWnd, id) : FALSE;
}

void CWnd::Invalidate() {
    if (m_hWnd)
        InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Drawing nothing leaves the painting to the system's dialog procedure.
void CWnd::OnPaint() {}

void CWnd::OnTimer(UINT_PTR id) {
    (void)id;
}

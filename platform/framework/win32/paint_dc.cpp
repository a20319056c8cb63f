// Painting a window while it handles WM_PAINT, between BeginPaint and EndPaint. Outside that
// handling there is nothing to paint on, and drawing fails.
#include "platform/framework/win32/afx_win32.h"

namespace {
// One painting at a time: the window's thread handles one WM_PAINT at a time.
PAINTSTRUCT Painting;
} // namespace

CDC::~CDC() = default;

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    if (!m_hDC || !icon)
        return FALSE;
    // The system draws an icon at its icon size, whatever size its picture has.
    return ::DrawIcon(static_cast<HDC>(m_hDC), x, y, icon);
}

CPaintDC::CPaintDC(CWnd *window) : m_window(window) {
    CWndImpl *impl = window ? window->impl() : nullptr;
    if (!impl || !impl->in_paint || impl->painted)
        return;
    if (HDC dc = BeginPaint(impl->hwnd, &Painting)) {
        impl->painted = true;
        m_hDC = dc;
    }
}

CPaintDC::~CPaintDC() {
    if (m_hDC && m_window && m_window->GetSafeHwnd())
        EndPaint(m_window->GetSafeHwnd(), &Painting);
}

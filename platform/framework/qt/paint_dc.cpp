// Painting a window while it handles WM_PAINT. Outside that handling there is nothing to
// paint on, and drawing fails.
#include "platform/framework/qt/afx_qt.h"

#include <QPainter>
#include <QPixmap>

CDC::~CDC() = default;

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    auto *painter = static_cast<QPainter *>(m_hDC);
    if (!painter || !icon)
        return FALSE;
    // Icons are drawn at the system's icon size, whatever size their picture has.
    const int width = GetSystemMetrics(SM_CXICON), height = GetSystemMetrics(SM_CYICON);
    painter->drawPixmap(x, y, AfxIconPixmap(icon, width, height));
    return TRUE;
}

CPaintDC::CPaintDC(CWnd *window) : m_window(window) {
    CWndImpl *impl = window ? window->impl() : nullptr;
    if (!impl || !impl->in_paint || !impl->widget || impl->painter)
        return;
    impl->painter = new QPainter(impl->widget);
    m_hDC = impl->painter;
}

CPaintDC::~CPaintDC() {
    CWndImpl *impl = m_window ? m_window->impl() : nullptr;
    if (!m_hDC)
        return;
    auto *painter = static_cast<QPainter *>(m_hDC);
    painter->end();
    delete painter;
    if (impl && impl->painter == painter)
        impl->painter = nullptr;
}

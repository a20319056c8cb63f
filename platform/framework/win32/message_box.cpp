// Message boxes owned by a window, shown by the system. A hook answers them instead (tests,
// scripted runs), so that nothing waits for a user who is not there.
#include "platform/framework/win32/afx_win32.h"
#include "platform/win32/utf16.h"

namespace {

AfxMessageBoxHook MessageBoxHook;

int ShowMessageBox(HWND owner, const char *text, const char *caption, UINT type) {
    if (MessageBoxHook)
        return MessageBoxHook(text ? text : "", caption ? caption : "", type);
    return MessageBoxW(owner, Utf16(text).c_str(), Utf16(caption).c_str(), type);
}

const char *ApplicationCaption() {
    const char *name = AfxFindVersionString("ProductName");
    return name ? name : "";
}

} // namespace

void AfxSetMessageBoxHook(AfxMessageBoxHook hook) {
    MessageBoxHook = std::move(hook);
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    // Without a caption the box is titled "Error", as the system does.
    return ShowMessageBox(m_hWnd, text, caption ? caption : "Error", type);
}

int AfxMessageBox(LPCSTR text, UINT type) {
    CWnd *main = AfxGetMainWnd();
    return ShowMessageBox(main ? main->GetSafeHwnd() : nullptr, text, ApplicationCaption(), type);
}

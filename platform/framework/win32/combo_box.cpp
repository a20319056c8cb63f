// Combo boxes over the system's control, which keeps the classic behaviour itself: adding
// an item selects nothing, a sorted list keeps its items in text order. Only two things are
// the framework's: texts in UTF-8, and an edit field typed over leaving no item selected.
#include "platform/framework/win32/afx_win32.h"
#include "platform/win32/utf16.h"

namespace {

std::string ItemText(HWND combo, int index) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR)
        return std::string();
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(&text[0]));
    return got == CB_ERR ? std::string() : Utf8(text.c_str(), static_cast<int>(got));
}

} // namespace

int AfxComboAddString(HWND combo, const char *text) {
    return static_cast<int>(
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf16(text).c_str())));
}

// The messages whose text the program gives or takes in UTF-8; every other goes as it is.
LRESULT AfxSendTextMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const int index = static_cast<int>(static_cast<intptr_t>(wparam));
    switch (message) {
    case CB_ADDSTRING:
        return AfxComboAddString(window, reinterpret_cast<const char *>(lparam));
    case CB_GETLBTEXTLEN:
        if (SendMessageW(window, CB_GETLBTEXTLEN, wparam, 0) == CB_ERR)
            return CB_ERR;
        return static_cast<LRESULT>(ItemText(window, index).size());
    case CB_GETLBTEXT: {
        if (SendMessageW(window, CB_GETLBTEXTLEN, wparam, 0) == CB_ERR)
            return CB_ERR;
        const std::string text = ItemText(window, index);
        if (auto *out = reinterpret_cast<char *>(lparam))
            std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
        return static_cast<LRESULT>(text.size());
    }
    case CB_FINDSTRINGEXACT:
        return SendMessageW(window, message, wparam,
                            reinterpret_cast<LPARAM>(Utf16(reinterpret_cast<const char *>(lparam)).c_str()));
    case CB_SETCURSEL:
    case CB_RESETCONTENT:
        if (CWndImpl *impl = AfxImplFromHandle(window))
            impl->selection_typed_over = false;
        break;
    case CB_GETCURSEL:
        if (CWndImpl *impl = AfxImplFromHandle(window); impl && impl->selection_typed_over)
            return CB_ERR;
        break;
    default:
        break;
    }
    return SendMessageW(window, message, wparam, lparam);
}

int CComboBox::AddString(LPCSTR text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::GetCurSel() const {
    return m_hWnd ? static_cast<int>(AfxSendTextMessage(m_hWnd, CB_GETCURSEL, 0, 0)) : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    if (!m_hWnd)
        return CB_ERR;
    // An index past the list removes the selection and empties the edit field, as -1 does.
    if (index < 0 || index >= GetCount()) {
        SendMessage(CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        return CB_ERR;
    }
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index), 0));
}

int CComboBox::DeleteString(UINT index) {
    return m_hWnd ? static_cast<int>(SendMessageW(m_hWnd, CB_DELETESTRING, index, 0)) : CB_ERR;
}

int CComboBox::FindStringExact(int start, LPCSTR text) const {
    return m_hWnd ? static_cast<int>(AfxSendTextMessage(m_hWnd, CB_FINDSTRINGEXACT,
                                                        static_cast<WPARAM>(start),
                                                        reinterpret_cast<LPARAM>(text)))
                  : CB_ERR;
}

void CComboBox::ResetContent() {
    SendMessage(CB_RESETCONTENT);
}

int CComboBox::GetCount() const {
    return m_hWnd ? static_cast<int>(SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0)) : CB_ERR;
}

int CComboBox::GetLBText(int index, CString &text) const {
    if (!m_hWnd || index < 0 || index >= GetCount())
        return CB_ERR;
    text = ItemText(m_hWnd, index);
    return text.GetLength();
}

// The system's combo box has no tool tip per item: reported as not done.
BOOL CComboBox::SetItemToolTip(int index, LPCSTR text) {
    (void)index;
    (void)text;
    return FALSE;
}

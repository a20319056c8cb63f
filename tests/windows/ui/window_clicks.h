// The Win32 window driven as a user drives it, for the scripted runs under Wine: clicks posted
// as the buttons themselves report them, and the status line read back.
#pragma once

#include "app/ComDlgDlg.h"

#include <string>

// A click as the button itself reports it: WM_COMMAND with BN_CLICKED, posted.
inline void Click(CComDlgDlg &dlg, int id) {
    CWnd *button = dlg.GetDlgItem(id);
    PostMessageW(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button ? button->GetSafeHwnd() : nullptr));
}

inline std::string StatusLine(CComDlgDlg &dlg) {
    CString text;
    dlg.m_editStatus.GetWindowText(text);
    return text;
}

// The Windows side of the framework: the state each real window carries beside its handle.
// Only the framework's own sources and the Windows tests include this header.
#pragma once

#include "platform/framework/afx.h"
#include "platform/framework/afx_resources.h"

#include <memory>
#include <vector>

enum class AfxControlKind { Dialog, PushButton, GroupBox, Edit, MultiLineEdit, ComboBox, Static };

// One window of the system. Several CWnd objects may act on it: the dialog's own wrapper
// for GetDlgItem and the members that DDX_Control binds to it.
struct CWndImpl {
    HWND hwnd = nullptr;
    AfxControlKind kind = AfxControlKind::Static;
    int id = 0;
    DWORD style = 0;
    CDialog *dialog = nullptr; // the dialog that owns this window (itself for a dialog)
    std::vector<CWnd *> attached;

    // Combo boxes: the user typed over the edit field, so no item counts as selected. Kept
    // here, from CBN_EDITCHANGE, so that both back ends agree whatever the system's list does.
    bool selection_typed_over = false;

    // Dialogs only.
    std::vector<std::unique_ptr<CWndImpl>> controls; // template order
    std::vector<std::unique_ptr<CWnd>> wrappers;     // GetDlgItem's objects, same order
    bool modal = false;                              // inside DialogBoxIndirectParamW
    bool held_by_creator = false; // the creating call owns this state until it returns
    bool destroyed = false;       // the window went while the creating call held it
    bool ended = false;
    int result = IDCANCEL;
    bool in_paint = false; // while WM_PAINT is handled
    bool painted = false;  // a CPaintDC began painting in that handling
};

// The window behind a handle while it lives, or nullptr.
CWndImpl *AfxImplFromHandle(HWND window);
void AfxRememberHandle(CWndImpl *impl);
void AfxForgetHandle(CWndImpl *impl);

// The template as the system reads it: DLGTEMPLATE with its font, then one DLGITEMTEMPLATE
// per control, each on a DWORD boundary.
std::vector<DWORD> AfxBuildDialogTemplate(const AfxDialogTemplate &dialog_template);

// A combo box's list takes UTF-16; these speak UTF-8.
int AfxComboAddString(HWND combo, const char *text);
LRESULT AfxSendTextMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The filter of the common file dialog from "text|pattern|text|pattern||": the same list
// with NULs in place of the bars, ending in two NULs.
std::wstring AfxWin32FileFilter(const char *filter);

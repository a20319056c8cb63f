// Dialogs built by the system's dialog manager from the template in memory, run modally by
// DialogBoxIndirectParamW or created for a caller that drives them. Every message reaches the
// dialog's message map through one dialog procedure.
#include "platform/framework/win32/afx_win32.h"

#include <shellapi.h>

namespace {

CWnd *MakeWrapper(AfxControlKind kind) {
    switch (kind) {
    case AfxControlKind::ComboBox:
        return new CComboBox;
    case AfxControlKind::Edit:
    case AfxControlKind::MultiLineEdit:
        return new CEdit;
    case AfxControlKind::PushButton:
    case AfxControlKind::GroupBox:
        return new CButton;
    default:
        return new CWnd;
    }
}

AfxControlKind KindOf(const AfxDialogItem &item) {
    switch (item.control_class) {
    case AfxControlClass::Button:
        return (item.style & BS_TYPEMASK) == BS_GROUPBOX ? AfxControlKind::GroupBox
                                                         : AfxControlKind::PushButton;
    case AfxControlClass::Edit:
        return item.style & ES_MULTILINE ? AfxControlKind::MultiLineEdit : AfxControlKind::Edit;
    case AfxControlClass::ComboBox:
        return AfxControlKind::ComboBox;
    case AfxControlClass::Static:
        break;
    }
    return AfxControlKind::Static;
}

// The system creates the controls in template order, each below the one before, so walking
// the children from the top pairs each with its template item (ids may repeat, -1 above all).
void BindControls(CWndImpl *impl, const AfxDialogTemplate &dialog_template) {
    HWND child = GetWindow(impl->hwnd, GW_CHILD);
    for (size_t i = 0; i < dialog_template.item_count && child; ++i) {
        const AfxDialogItem &item = dialog_template.items[i];
        auto control = std::make_unique<CWndImpl>();
        control->hwnd = child;
        control->kind = KindOf(item);
        control->id = item.id;
        control->style = item.style;
        control->dialog = impl->dialog;
        AfxRememberHandle(control.get());
        impl->wrappers.emplace_back(MakeWrapper(control->kind));
        impl->wrappers.back()->attach(control.get());
        impl->controls.push_back(std::move(control));
        child = GetWindow(child, GW_HWNDNEXT);
    }
}

void AddInitialItems(CWndImpl *impl, const AfxDialogTemplate &dialog_template) {
    for (size_t i = 0; i < dialog_template.init_item_count; ++i) {
        const AfxDialogInitItem &init = dialog_template.init_items[i];
        for (const auto &control : impl->controls)
            if (control->id == init.id && control->kind == AfxControlKind::ComboBox)
                AfxComboAddString(control->hwnd, init.text);
    }
}

CWndImpl *ControlOf(CWndImpl *impl, HWND window) {
    for (const auto &control : impl->controls)
        if (control->hwnd == window)
            return control.get();
    return nullptr;
}

// Typing over a combo box's edit field leaves no item selected; choosing one selects it.
void NoteComboNotification(CWndImpl *impl, WPARAM wparam, LPARAM lparam) {
    CWndImpl *control = ControlOf(impl, reinterpret_cast<HWND>(lparam));
    if (!control || control->kind != AfxControlKind::ComboBox)
        return;
    if (HIWORD(wparam) == CBN_EDITCHANGE)
        control->selection_typed_over = true;
    else if (HIWORD(wparam) == CBN_SELCHANGE)
        control->selection_typed_over = false;
}

// Lets go of the window's state once the system has destroyed it: every CWnd bound to it or
// to its controls is detached, and its handles no longer lead anywhere.
void ReleaseWindow(CWndImpl *impl) {
    for (auto &control : impl->controls) {
        const std::vector<CWnd *> attached = control->attached;
        for (CWnd *window : attached)
            window->detach();
        AfxForgetHandle(control.get());
    }
    const std::vector<CWnd *> attached = impl->attached;
    for (CWnd *window : attached)
        window->detach();
    AfxForgetHandle(impl);
    if (impl->held_by_creator)
        impl->destroyed = true;
    else
        delete impl;
}

BOOL InitDialog(HWND hwnd, CWndImpl *impl) {
    impl->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(impl));
    AfxRememberHandle(impl);
    impl->dialog->attach(impl);
    const AfxDialogTemplate *dialog_template = AfxFindDialogTemplate(impl->id);
    BindControls(impl, *dialog_template);
    AddInitialItems(impl, *dialog_template);
    return impl->dialog->OnInitDialog();
}

// A handled message's result: most go through DWLP_MSGRESULT, a few are returned as they are.
INT_PTR Handled(HWND hwnd, UINT message, LRESULT result) {
    if (message == WM_QUERYDRAGICON)
        return static_cast<INT_PTR>(result);
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

INT_PTR Paint(HWND hwnd, CWndImpl *impl) {
    impl->in_paint = true;
    impl->painted = false;
    LRESULT result = 0;
    impl->dialog->DispatchMessage(WM_PAINT, 0, 0, 0, 0, &result);
    // A handler may have destroyed the window; then nothing of it is touched.
    impl = AfxImplFromHandle(hwnd);
    if (!impl)
        return TRUE;
    impl->in_paint = false;
    // A handler that drew nothing leaves the painting to the system.
    return impl->painted;
}

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG)
        return InitDialog(hwnd, reinterpret_cast<CWndImpl *>(lparam));
    auto *impl = reinterpret_cast<CWndImpl *>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!impl || !impl->dialog)
        return FALSE;
    switch (message) {
    case WM_DESTROY:
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        ReleaseWindow(impl);
        return FALSE;
    case WM_PAINT:
        return Paint(hwnd, impl);
    case WM_COMMAND:
        NoteComboNotification(impl, wparam, lparam);
        break;
    case WM_ACTIVATE: {
        // The dialog manager still keeps the focus across activation, whatever the map did.
        LRESULT unused = 0;
        impl->dialog->DispatchMessage(message, 0, 0, wparam, lparam, &unused);
        return FALSE;
    }
    case WM_DROPFILES: {
        // The receiver of a drop lets go of it, whether or not its map took it.
        LRESULT unused = 0;
        const bool handled = impl->dialog->DispatchMessage(message, 0, 0, wparam, lparam, &unused);
        DragFinish(reinterpret_cast<HDROP>(wparam));
        return handled ? Handled(hwnd, message, 0) : FALSE;
    }
    default:
        break;
    }
    const UINT code = message == WM_COMMAND ? HIWORD(wparam) : 0;
    const UINT id = message == WM_COMMAND ? LOWORD(wparam) : 0;
    LRESULT result = 0;
    if (!impl->dialog->DispatchMessage(message, code, id, wparam, lparam, &result))
        return FALSE;
    return Handled(hwnd, message, result);
}

// Creates the dialog's window from its template. Until the creating call returns the window's
// state belongs to it, so that a window destroyed during its creation is let go of once.
// Modal: returns when the dialog has ended, with its result in *modal_result.
BOOL CreateDialogWindow(CDialog *dialog, UINT template_id, CWnd *parent, bool modal,
                        INT_PTR *modal_result) {
    const AfxDialogTemplate *dialog_template = AfxFindDialogTemplate(template_id);
    if (dialog->impl() || !dialog_template)
        return FALSE;
    const std::vector<DWORD> memory = AfxBuildDialogTemplate(*dialog_template);
    const auto *layout = reinterpret_cast<const DLGTEMPLATE *>(memory.data());
    auto *impl = new CWndImpl;
    impl->kind = AfxControlKind::Dialog;
    impl->id = static_cast<int>(template_id);
    impl->style = dialog_template->style;
    impl->dialog = dialog;
    impl->modal = modal;
    impl->held_by_creator = true;
    const HINSTANCE module = GetModuleHandleW(nullptr);
    const HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
    const auto param = reinterpret_cast<LPARAM>(impl);
    if (modal) {
        // The system's modal loop runs until EndDialog; the window is gone when it returns.
        *modal_result = DialogBoxIndirectParamW(module, layout, owner, DialogProc, param);
        delete impl;
        return *modal_result != -1;
    }
    const HWND hwnd = CreateDialogIndirectParamW(module, layout, owner, DialogProc, param);
    if (!hwnd || impl->destroyed) {
        delete impl;
        return FALSE;
    }
    impl->held_by_creator = false;
    return TRUE;
}

} // namespace

BOOL CDialog::CreateFromTemplate(bool modal) {
    INT_PTR unused = 0;
    return CreateDialogWindow(this, m_template_id, m_parent, modal, &unused);
}

INT_PTR CDialog::DoModal() {
    INT_PTR result = -1;
    if (!CreateDialogWindow(this, m_template_id, m_parent, true, &result))
        return -1;
    return result;
}

void CDialog::EndDialog(int result) {
    CWndImpl *impl = m_impl;
    if (!impl)
        return;
    impl->result = result;
    impl->ended = true;
    if (impl->modal)
        ::EndDialog(impl->hwnd, result);
    else
        ShowWindow(impl->hwnd, SW_HIDE);
}

void CDialog::DestroyWindow() {
    CWndImpl *impl = m_impl;
    if (!impl)
        return;
    if (CWinApp *app = AfxGetApp(); app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    // A modal dialog is destroyed by its loop once it ends.
    if (impl->modal) {
        ::EndDialog(impl->hwnd, impl->result);
        return;
    }
    ::DestroyWindow(impl->hwnd);
}

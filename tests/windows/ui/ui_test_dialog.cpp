/*
 * Builds the test dialog from static tables and appends what its handlers receive to the dialog's
 * public members. A test registers the tables, creates the dialog by its id, acts on it and
 * compares the records. PumpUntil runs the thread's messages for tests that wait on something
 * posted.
 */
#include "tests/windows/ui/ui_test_dialog.h"
#include "platform/framework/afx_resources.h"

namespace {

// The hidden button lacks WS_VISIBLE and starts at the same 5, 60 as the text field, whose 105 by
// 30 units cover its 40 by 14.
const AfxDialogItem Items[] = {
    {ID_SORTED_LIST, AfxControlClass::ComboBox, nullptr, 5, 5, 60, 80,
     CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {IDOK, AfxControlClass::Button, "确定", 70, 5, 40, 14,
     BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {ID_HIDDEN_BUTTON, AfxControlClass::Button, "hidden", 5, 60, 40, 14, BS_PUSHBUTTON | WS_TABSTOP,
     0},
    {ID_TEXT, AfxControlClass::Edit, nullptr, 5, 60, 105, 30,
     ES_MULTILINE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {-1, AfxControlClass::Button, "端口：", 2, 1, 115, 40, BS_GROUPBOX | WS_VISIBLE, 0},
    {ID_PLAIN_LIST, AfxControlClass::ComboBox, nullptr, 5, 22, 60, 80,
     CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {ID_RECORDED_BUTTON, AfxControlClass::Button, "record", 70, 22, 40, 14,
     BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
};

// Both lists get their texts in descending order, so CBS_SORT shows: the sorted list reads a, b
// and the plain one keeps y, x.
const AfxDialogInitItem InitItems[] = {
    {ID_SORTED_LIST, "b"}, {ID_SORTED_LIST, "a"}, {ID_PLAIN_LIST, "y"}, {ID_PLAIN_LIST, "x"}};

const AfxDialogTemplate Template = {
    UI_TEST_DIALOG_ID,
    "测试对话框",
    0,
    0,
    120,
    100,
    DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
    0,
    "宋体",
    9,
    FW_DONTCARE,
    false,
    DEFAULT_CHARSET,
    Items,
    sizeof Items / sizeof Items[0],
    InitItems,
    sizeof InitItems / sizeof InitItems[0],
};

const AfxDialogTemplate *const Dialogs[] = {&Template};
const AfxModuleResources Resources = {Dialogs, 1, nullptr, 0, nullptr, 0, nullptr};

} // namespace

void RegisterUiTestDialogTemplate() {
    AfxRegisterResources(&Resources);
}

BEGIN_MESSAGE_MAP(UiTestDialog, CDialog)
ON_BN_CLICKED(ID_RECORDED_BUTTON, OnRecordedButton)
ON_WM_TIMER()
ON_MESSAGE(WM_TEST_PING, OnPing)
ON_CBN_DROPDOWN(ID_SORTED_LIST, OnSortedDropDown)
ON_WM_ACTIVATE()
ON_WM_DROPFILES()
END_MESSAGE_MAP()

BOOL UiTestDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // Set before on_init runs: a ping sent from the hook would otherwise be compared with 0 and
    // clear ping_on_window_thread.
    window_thread = GetCurrentThreadId();
    if (on_init)
        on_init(*this);
    return TRUE;
}

LRESULT UiTestDialog::OnPing(WPARAM wparam, LPARAM lparam) {
    // The flag only ever falls, so one ping on a wrong thread stays visible after later correct
    // ones.
    if (GetCurrentThreadId() != window_thread)
        ping_on_window_thread = false;
    pings.emplace_back(wparam, lparam);
    // A fixed non-zero result lets a sender tell this handler's answer from the 0 of default
    // handling.
    return 7;
}

void UiTestDialog::OnSortedDropDown() {
    dropdowns.push_back(static_cast<CComboBox *>(GetDlgItem(ID_SORTED_LIST))->GetCount());
}

void UiTestDialog::OnActivate(UINT state, CWnd *other, BOOL minimized) {
    activations.push_back(std::to_string(state) + (other ? " other" : "") +
                          (minimized ? " minimized" : ""));
}

void UiTestDialog::OnDropFiles(HDROP drop) {
    std::vector<std::string> files;
    for (const AfxDroppedFile &file : AfxDroppedFiles(drop))
        files.push_back(file.path + (file.folder ? "/" : ""));
    drops.push_back(files);
}

// The condition is tested before the clock, so a timeout of 0 still succeeds when done() already
// holds.
bool PumpUntil(const std::function<bool()> &done, int timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    while (!done()) {
        if (GetTickCount64() >= deadline)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // Waits at most 10 ms, so a condition that changes without a message is noticed too.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

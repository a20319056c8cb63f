/*
 * Supplies the dialog that the framework tests drive and record. Static tables describe its
 * controls and first list items, and they must be registered before a dialog is created from them.
 * From then on the message map leads messages to handlers that note what arrived in the dialog's
 * vectors and counters, which the tests compare. BackToTemplate undoes what tests change so that
 * one window can serve many of them, and the free functions at the end read lists and texts back
 * as plain strings.
 */
#include "tests/framework/test_dialog.h"
#include "platform/framework/afx_resources.h"

namespace {

// The hidden button lacks WS_VISIBLE and shares its corner (5, 60) with the text field. The group
// box spans 2 to 117 across and 1 to 41 down, so it encloses the buttons at y 5 and 22 (22 + 14 =
// 36) but not the one at 42. A combo box's height of 80 includes its opened list.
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
    {ID_UNMAPPED_BUTTON, AfxControlClass::Button, "unmapped", 70, 42, 40, 14,
     BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
};

// Both lists are given out of alphabetical order, so sorting shows: the sorted list reads a, b
// while the plain one keeps y, x.
const AfxDialogInitItem InitItems[] = {
    {ID_SORTED_LIST, "b"}, {ID_SORTED_LIST, "a"}, {ID_PLAIN_LIST, "y"}, {ID_PLAIN_LIST, "x"}};

const AfxDialogTemplate Template = {
    TEST_DIALOG_ID,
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
// The 1 is the length of Dialogs and must grow with it.
const AfxModuleResources Resources = {Dialogs, 1, nullptr, 0, nullptr, 0, nullptr};

} // namespace

void RegisterTestDialogTemplate() {
    AfxRegisterResources(&Resources);
}

// A message without an entry here goes on to CDialog's map, which ends the dialog on IDOK and
// IDCANCEL. OkRecordingDialog names TestDialog as its base in the same way, so its own IDOK entry
// is found first and the button's entry still applies.
BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_BN_CLICKED(ID_RECORDED_BUTTON, OnRecordedButton)
ON_WM_TIMER()
ON_MESSAGE(WM_TEST_PING, OnPing)
ON_MESSAGE(WM_TEST_LATER, OnLater)
ON_CBN_DROPDOWN(ID_SORTED_LIST, OnSortedDropDown)
ON_WM_ACTIVATE()
ON_WM_DROPFILES()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(OkRecordingDialog, TestDialog)
ON_BN_CLICKED(IDOK, OnOkPressed)
END_MESSAGE_MAP()

BOOL TestDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    window_thread_ = std::this_thread::get_id();
    // Posted rather than called, so that it runs from the message loop after the initialisation
    // has returned.
    if (later)
        PostMessage(WM_TEST_LATER, 0, 0);
    // Zero stands for not ending here, so a test cannot ask for 0 as the result this way.
    if (end_in_init)
        EndDialog(end_in_init);
    return TRUE;
}

void TestDialog::BackToTemplate() {
    // The list must hold each timer id a test starts on a shared dialog, or its ticks run on into
    // the next test. Killing one that is not running only returns FALSE.
    for (UINT_PTR timer : {1, 5, 6})
        KillTimer(timer);
    DragAcceptFiles(FALSE);
    const AfxDialogTemplate *t = AfxFindDialogTemplate(TEST_DIALOG_ID);
    // Only the enabled state is restored; a control that a test moves or hides stays so.
    for (size_t i = 0; i < t->item_count; ++i)
        if (CWnd *control = GetDlgItem(t->items[i].id))
            control->EnableWindow(TRUE);
    for (int id : {ID_SORTED_LIST, ID_PLAIN_LIST}) {
        auto *list = static_cast<CComboBox *>(GetDlgItem(id));
        list->ResetContent();
        for (size_t i = 0; i < t->init_item_count; ++i)
            if (t->init_items[i].id == id)
                list->AddString(t->init_items[i].text);
        // Leaves no item selected after the refill.
        list->SetCurSel(-1);
    }
    GetDlgItem(ID_TEXT)->SetWindowText("");
    // The records are emptied last, so whatever the steps above make the handlers note goes too.
    commands.clear();
    ticks.clear();
    pings.clear();
    ping_on_window_thread = true;
    dropdowns.clear();
    activations.clear();
    drops.clear();
}

LRESULT TestDialog::OnPing(WPARAM wparam, LPARAM lparam) {
    // The flag only ever falls here, so one ping on a wrong thread still shows after later good
    // ones.
    if (std::this_thread::get_id() != window_thread_)
        ping_on_window_thread = false;
    pings.emplace_back(wparam, lparam);
    // A fixed answer other than 0, which lets a test tell this handler's result from default
    // handling.
    return 7;
}

LRESULT TestDialog::OnLater(WPARAM, LPARAM) {
    if (later)
        later(*this);
    return 0;
}

void TestDialog::OnSortedDropDown() {
    // Notes how many items the list had at the moment it opened, so one opening with two items
    // adds a 2.
    dropdowns.push_back(static_cast<CComboBox *>(GetDlgItem(ID_SORTED_LIST))->GetCount());
}

void TestDialog::OnActivate(UINT state, CWnd *other, BOOL minimized) {
    // State 0 with another window given and the minimized flag set is noted as "0 other
    // minimized"; without either it is just "0".
    activations.push_back(std::to_string(state) + (other ? " other" : "") +
                          (minimized ? " minimized" : ""));
}

void TestDialog::OnDropFiles(HDROP drop) {
    // One entry for each drop, holding its paths in order; a folder is told from a file by a
    // closing slash.
    std::vector<std::string> files;
    for (const AfxDroppedFile &file : AfxDroppedFiles(drop))
        files.push_back(file.path + (file.folder ? "/" : ""));
    drops.push_back(files);
}

std::vector<std::string> ItemsOf(const CComboBox &list) {
    std::vector<std::string> items;
    // A list without a window counts CB_ERR, which is negative, so the loop is skipped and the
    // result is empty.
    for (int i = 0; i < list.GetCount(); ++i) {
        CString text;
        list.GetLBText(i, text);
        items.push_back(text);
    }
    return items;
}

std::string TextOf(const CWnd &window) {
    CString text;
    window.GetWindowText(text);
    return text;
}

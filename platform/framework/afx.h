// A small application framework in the manner of the classic Windows one: application
// object, modal dialog built from a dialog template, message map, controls, timers, file
// dialog, file object and message box. Two back ends implement it, chosen by the build: Qt 6
// Widgets (qt/) and the Windows API itself (win32/). Nothing of either shows through this
// header, so the application code above it is the same on both.
#pragma once

#include "platform/win32/win32.h"

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

// On Windows the types, messages and constants below are the system's own.
#ifndef _WIN32
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef unsigned long long ULONGLONG;
typedef char *LPSTR;

// ---- Messages, notifications and constants ----------------------------------------------
#define WM_ACTIVATE 0x0006u
#define WM_PAINT 0x000Fu
#define WM_ICONERASEBKGND 0x0027u
#define WM_QUERYDRAGICON 0x0037u
#define WM_SETICON 0x0080u
#define WM_COMMAND 0x0111u
#define WM_TIMER 0x0113u
#define WM_DROPFILES 0x0233u

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define ICON_SMALL 0
#define ICON_BIG 1

#define BN_CLICKED 0u
#define CBN_DROPDOWN 7u

#define IDOK 1
#define IDCANCEL 2

#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define MB_ICONINFORMATION 0x00000040u

#define CB_ERR (-1)
#define CB_GETCOUNT 0x0146u
#define CB_GETCURSEL 0x0147u
#define CB_GETLBTEXT 0x0148u
#define CB_GETLBTEXTLEN 0x0149u
#define CB_ADDSTRING 0x0143u
#define CB_DELETESTRING 0x0144u
#define CB_RESETCONTENT 0x014Bu
#define CB_SETCURSEL 0x014Eu
#define CB_FINDSTRINGEXACT 0x0158u

#define SM_CXICON 11
#define SM_CYICON 12

#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u

// Files dropped on a window: what WM_DROPFILES carries in its wParam.
typedef struct HDROP__ *HDROP;

int GetSystemMetrics(int index);
#endif

// The help command of the application object.
#define ID_HELP 0xE146u

#define afx_msg

// ---- Small value types ------------------------------------------------------------------
class CString : public std::string {
public:
    using std::string::string;
    CString() = default;
    CString(const std::string &s) : std::string(s) {}
    operator const char *() const { return c_str(); }
    int GetLength() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    // Position of the first occurrence of sub, or -1.
    int Find(const char *sub) const;
};

struct CRect {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// ---- Message map -------------------------------------------------------------------------
class CCmdTarget;

struct AFX_MSGMAP_ENTRY {
    UINT message; // WM_xxx; 0 with a null handler ends the table
    UINT code;    // notification code of WM_COMMAND (BN_CLICKED; 0 for a menu command)
    UINT id;      // control or command id of WM_COMMAND
    LRESULT (*handler)(CCmdTarget *target, WPARAM wparam, LPARAM lparam);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP *(*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY *lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                      \
public:                                                                                            \
    static const AFX_MSGMAP *GetThisMessageMap();                                                  \
    const AFX_MSGMAP *GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP *theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP *theClass::GetThisMessageMap() {                                              \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, nullptr }                                                                           \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};  \
    return &messageMap;                                                                            \
    }

#define AFX_MSG_THUNK(body)                                                                        \
    [](CCmdTarget *target_, WPARAM wParam_, LPARAM lParam_) -> LRESULT {                           \
        (void)wParam_;                                                                             \
        (void)lParam_;                                                                             \
        ThisClass *self_ = static_cast<ThisClass *>(target_);                                      \
        body;                                                                                      \
    }

#define ON_COMMAND(id, memberFxn)                                                                  \
    { WM_COMMAND, 0u, (UINT)(id), AFX_MSG_THUNK(self_->memberFxn(); return 0) }                    \
    ,
#define ON_BN_CLICKED(id, memberFxn)                                                               \
    { WM_COMMAND, BN_CLICKED, (UINT)(id), AFX_MSG_THUNK(self_->memberFxn(); return 0) }            \
    ,
#define ON_WM_PAINT()                                                                              \
    { WM_PAINT, 0u, 0u, AFX_MSG_THUNK(self_->OnPaint(); return 0) }                                \
    ,
#define ON_WM_QUERYDRAGICON()                                                                      \
    {WM_QUERYDRAGICON, 0u, 0u,                                                                     \
     AFX_MSG_THUNK(return reinterpret_cast<LRESULT>(self_->OnQueryDragIcon()))},
#define ON_WM_TIMER()                                                                              \
    { WM_TIMER, 0u, 0u, AFX_MSG_THUNK(self_->OnTimer(static_cast<UINT_PTR>(wParam_)); return 0) }  \
    ,
#define ON_CBN_DROPDOWN(id, memberFxn)                                                             \
    { WM_COMMAND, CBN_DROPDOWN, (UINT)(id), AFX_MSG_THUNK(self_->memberFxn(); return 0) }          \
    ,
// OnActivate(state, other, minimized): state WA_INACTIVE, WA_ACTIVE or WA_CLICKACTIVE. The
// framework keeps no objects for other programs' windows, so `other` is always null.
#define ON_WM_ACTIVATE()                                                                           \
    {WM_ACTIVATE, 0u, 0u,                                                                          \
     AFX_MSG_THUNK(self_->OnActivate(static_cast<UINT>(wParam_ & 0xFFFFu), nullptr,                \
                                     static_cast<BOOL>((wParam_ >> 16) & 0xFFFFu));                \
                   return 0)},
// OnDropFiles(drop): AfxDroppedFiles reads what was dropped; the framework lets go of the drop.
#define ON_WM_DROPFILES()                                                                          \
    {WM_DROPFILES, 0u, 0u, AFX_MSG_THUNK(self_->OnDropFiles(reinterpret_cast<HDROP>(wParam_)); return 0)},
#define ON_MESSAGE(message, memberFxn)                                                             \
    {(UINT)(message), 0u, 0u, AFX_MSG_THUNK(return self_->memberFxn(wParam_, lParam_))},

class CCmdTarget {
public:
    virtual ~CCmdTarget();
    static const AFX_MSGMAP *GetThisMessageMap();
    virtual const AFX_MSGMAP *GetMessageMap() const;
    // Walks the map chain from the most derived class; true when an entry handled it.
    bool DispatchMessage(UINT message, UINT code, UINT id, WPARAM wparam, LPARAM lparam,
                         LRESULT *result);
};

// ---- Windows and controls ----------------------------------------------------------------
class CDataExchange;
struct CWndImpl; // the back end's side of a window or control

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd &) = delete;
    CWnd &operator=(const CWnd &) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    CWnd *GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    void SetWindowText(LPCSTR text);
    int GetWindowText(LPSTR buffer, int max_count) const;
    void GetWindowText(CString &text) const;
    int GetWindowTextLength() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    void GetClientRect(CRect *rect) const;
    HICON SetIcon(HICON icon, BOOL big);
    LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
    BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse_ms, void *timer_proc);
    BOOL KillTimer(UINT_PTR id);
    void Invalidate();
    // Files dragged from the file manager onto the window reach it as WM_DROPFILES.
    void DragAcceptFiles(BOOL accept = TRUE);

    // Default handling, for handlers that pass a message on.
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR id);

    CWndImpl *impl() const { return m_impl; }
    void attach(CWndImpl *impl); // used by the framework and DDX_Control
    void detach();

protected:
    CWndImpl *m_impl = nullptr;
};

class CComboBox : public CWnd {
public:
    int AddString(LPCSTR text);
    int GetCurSel() const;
    int SetCurSel(int index);
    void ResetContent();
    int GetCount() const;
    int GetLBText(int index, CString &text) const;
    // The items left, or CB_ERR for an index outside the list. The edit field keeps its text.
    int DeleteString(UINT index);
    // The first item after `start` (-1: from the top) whose whole text is `text`, letters in
    // any case; CB_ERR when there is none.
    int FindStringExact(int start, LPCSTR text) const;
    // A text shown when the pointer rests on the item in the drop-down list.
    BOOL SetItemToolTip(int index, LPCSTR text);
};

class CEdit : public CWnd {};
class CButton : public CWnd {};

// Attaches an existing control of the dialog to a member object.
void DDX_Control(CDataExchange *dx, int id, CWnd &control);

// Painting on a window inside its WM_PAINT handling.
class CDC {
public:
    virtual ~CDC();
    HANDLE GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON icon);

protected:
    HANDLE m_hDC = nullptr;
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd *window);
    ~CPaintDC() override;

private:
    CWnd *m_window;
};

class CDialog : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    explicit CDialog(UINT template_id, CWnd *parent = nullptr);
    ~CDialog() override;

    // Creates the window from the template and runs it modally; returns IDOK, IDCANCEL or
    // the value given to EndDialog, -1 when the window could not be created.
    virtual INT_PTR DoModal();
    // Creates the window from the template without a modal loop, shown, and runs
    // OnInitDialog: for embedding and for tests that drive the window themselves.
    BOOL Create(UINT template_id, CWnd *parent = nullptr);
    void DestroyWindow();
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange *dx);
    virtual void OnOK();
    virtual void OnCancel();

protected:
    UINT m_template_id;
    CWnd *m_parent;

private:
    BOOL CreateFromTemplate(bool modal);
};

// What DoDataExchange works on: the dialog whose controls are bound.
class CDataExchange {
public:
    explicit CDataExchange(CDialog *dialog, BOOL save_and_validate = FALSE)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(save_and_validate) {}
    CDialog *m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// ---- Application ---------------------------------------------------------------------------
class CWinApp : public CCmdTarget {
    DECLARE_MESSAGE_MAP()
public:
    explicit CWinApp(LPCSTR app_name = nullptr);
    ~CWinApp() override;
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    HICON LoadIcon(UINT id) const;
    afx_msg void OnHelp();

    CWnd *m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
};

CWinApp *AfxGetApp();
CWnd *AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// An icon of the module's resources, or nullptr; the same handle on every call.
HICON AfxLoadIcon(UINT id);
void AfxEnableControlContainer();
int AfxMessageBox(LPCSTR text, UINT type = MB_OK);

// The framework's entry: runs the one application object's InitInstance.
int AfxWinMain(int argc, char **argv);

// Replaces message boxes by a function (tests, scripted runs); null restores real boxes.
using AfxMessageBoxHook = std::function<int(const char *text, const char *caption, UINT type)>;
void AfxSetMessageBoxHook(AfxMessageBoxHook hook);

// One of the things dropped on a window: its path in UTF-8, and whether it is a folder.
struct AfxDroppedFile {
    std::string path;
    bool folder = false;
};
// What a WM_DROPFILES handler was handed, in the order the file manager gave it.
std::vector<AfxDroppedFile> AfxDroppedFiles(HDROP drop);

// ---- Files ---------------------------------------------------------------------------------
class CFileDialog {
public:
    // filter: "text|pattern|text|pattern||", converted to the back end's own form.
    CFileDialog(BOOL open_file_dialog, LPCSTR default_ext = nullptr, LPCSTR file_name = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                CWnd *parent = nullptr);
    INT_PTR DoModal(); // IDOK or IDCANCEL
    CString GetPathName() const;

private:
    // The back end's own dialog, when no hook answers.
    INT_PTR RunSystemDialog();

    bool m_open;
    std::string m_filter;
    CWnd *m_parent;
    CString m_path;
    std::string m_default_ext;
    DWORD m_flags = 0;
};

// Answers file dialogs in place of the user (tests, scripted runs): returns true and sets
// the path for IDOK, false for a cancelled dialog. Null restores real dialogs.
using AfxFileDialogHook = std::function<bool(std::string &path)>;
void AfxSetFileDialogHook(AfxFileDialogHook hook);

class CFile {
public:
    enum OpenFlags : UINT { modeRead = 0x0000, shareCompat = 0x0000 };
    CFile();
    ~CFile();
    // Fails (and sets GetLastError) for a missing file, no permission or a folder.
    BOOL Open(LPCSTR path, UINT flags);
    // The file's length; sets *ok false when it cannot be taken.
    ULONGLONG GetLength(bool *ok = nullptr) const;
    // Bytes read, fewer at the end of the file; 0 and GetLastError set on a read error.
    UINT Read(void *buffer, UINT count);
    void Close();
    bool IsOpen() const { return m_file != -1; }

private:
    // The back end's open file: a descriptor, or a handle as a number; -1 for none.
    intptr_t m_file = -1;
};

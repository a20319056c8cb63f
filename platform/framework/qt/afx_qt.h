// The Qt side of the framework: what a window handle stands for, and how to reach the
// widget behind it. Only the framework's own sources, the skin operations and tests that
// look at the real widgets include this header; the application never does.
#pragma once

#include "platform/framework/afx.h"
#include "platform/framework/afx_resources.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QEventLoop;
class QMimeData;
class QIcon;
class QPainter;
class QPixmap;
class QTimer;

enum class AfxControlKind { Dialog, PushButton, GroupBox, Edit, MultiLineEdit, ComboBox, Static };

// One window of the back end. Several CWnd objects may act on it: the dialog's own wrapper
// for GetDlgItem and the members that DDX_Control binds to it.
struct CWndImpl {
    QPointer<QWidget> widget;
    AfxControlKind kind = AfxControlKind::Static;
    int id = 0;
    DWORD style = 0;
    CDialog *dialog = nullptr; // the dialog that owns this window (itself for a dialog)
    std::vector<CWnd *> attached;

    // Combo boxes: the user typed over the edit field, so no item counts as selected.
    bool selection_typed_over = false;

    // Dialogs only.
    std::vector<std::unique_ptr<CWndImpl>> controls; // template order
    std::vector<std::unique_ptr<CWnd>> wrappers;     // GetDlgItem's objects, same order
    std::map<UINT_PTR, QTimer *> timers;
    QEventLoop *modal_loop = nullptr;
    bool ended = false;
    int result = IDCANCEL;
    int dispatch_depth = 0;
    HICON icons[2] = {nullptr, nullptr}; // ICON_SMALL, ICON_BIG
    QPainter *painter = nullptr;         // while WM_PAINT is handled
    QObject *post_target = nullptr;      // where posted messages are queued, set once
    bool in_paint = false;
};

// Files dropped on a window: what WM_DROPFILES's wParam points to while it is handled.
struct HDROP__ {
    std::vector<AfxDroppedFile> files;
};

// An icon loaded from the module's resources; lives as long as the process.
struct HICON__ {
    const AfxIconResource *resource;
};

// Text conversion between the framework's UTF-8 and Qt.
inline QString AfxToQt(const char *text) {
    return QString::fromUtf8(text ? text : "");
}

QPixmap AfxIconPixmap(HICON icon, int width, int height);
QIcon AfxQIcon(HICON icon);

HWND AfxHandleOf(CWndImpl *impl);
// A window becomes reachable through its handle when it is created, and stops being so
// when it is destroyed.
void AfxRememberHandle(CWndImpl *impl);
// The window behind a handle, or nullptr when it names none or is already gone.
CWndImpl *AfxImplFromHandle(HWND window);
QWidget *AfxWidgetFromHandle(HWND window);
void AfxForgetHandle(CWndImpl *impl);

// The font a Windows face name stands for here: the Chinese faces map to an installed CJK
// face, since fontconfig would pick a Latin one for them.
QFont AfxDialogFont(const char *face, int point_size, int weight, bool italic);

// Sends a message to a window: a dialog's message map first, then the window's own
// handling. Nothing of the window is touched after its handler has returned, since a
// handler may destroy the window.
LRESULT AfxSendMessage(CWndImpl *impl, UINT message, WPARAM wparam, LPARAM lparam);
// A combo box's own handling of the CB_ messages; *handled false for any other message.
LRESULT AfxComboBoxProc(CWndImpl *impl, UINT message, WPARAM wparam, LPARAM lparam, bool *handled);
// Whether a drag carries files of this machine (and nothing else), as a file manager's does.
bool AfxCarriesFiles(const QMimeData *data);
// Hands the files of a drop to the window as WM_DROPFILES.
void AfxDropFiles(CWndImpl *impl, const QMimeData *data);
// A message posted to a window, delivered on the window's thread.
void AfxPostToWindow(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Counts the framework's handlers that are running on the stack, so that a window
// destroyed from inside one of them is deleted only once control is back in the loop.
class AfxHandlerScope {
public:
    AfxHandlerScope();
    ~AfxHandlerScope();
    static bool Active();
};

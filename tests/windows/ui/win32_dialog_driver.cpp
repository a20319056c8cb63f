// The shared tests' hand on the Windows back end: the system's own controls, driven by the
// messages a user's mouse and keyboard make, passed through the dialog manager's keyboard
// handling as a dialog's message loop passes them, and files dropped as Explorer drops them.
#include "tests/framework/dialog_driver.h"
#include "tests/windows/ui/file_drop.h"

#include "platform/framework/win32/afx_win32.h"
#include "platform/win32/utf16.h"

#include <windows.h>

#include <string>

namespace dialog_test {

namespace {

// Gives null for an id the dialog does not have; KindOf then ends in Kind::Other and PlaceOf in an
// empty box.
HWND ControlOf(const CWnd &dialog, int id) {
    const CWnd *control = dialog.GetDlgItem(id);
    return control ? control->GetSafeHwnd() : nullptr;
}

// The control that `window` is or lies in (an editable list's edit field lies in its list).
int IdOf(const CWnd &dialog, HWND window) {
    const CWndImpl *impl = dialog.impl();
    if (!impl)
        return 0;
    // Climbs from the window towards the dialog: an edit field inside a list matches nothing
    // itself, then its parent matches and gives the list's id. Reaching the dialog or running out
    // of parents gives 0.
    for (; window && window != dialog.GetSafeHwnd(); window = GetParent(window))
        for (const auto &control : impl->controls)
            if (control->hwnd == window)
                return control->id;
    return 0;
}

bool IsDialogWindow(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return std::wstring(name) == L"#32770";
}

// One message as a dialog's loop handles it: its keys to the dialog manager first.
void Dispatch(MSG &message) {
    // Keys arrive at the focused child, but the dialog manager needs the dialog, hence the root. A
    // thread message has no window and goes straight to the dispatch below.
    const HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    // IsDialogMessageW translates and dispatches what it accepts, so going on after it returns
    // true would handle the message twice.
    if (root && IsDialogWindow(root) && IsDialogMessageW(root, &message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

// The shown control that takes a click at the point, as the system finds it: the first child
// in z-order that lies there, is visible and does not let the click through (a group box
// answers HTTRANSPARENT).
HWND WindowAt(const CWnd &dialog, int x, int y) {
    // The point comes in client coordinates, while GetWindowRect and WM_NCHITTEST work in screen
    // coordinates.
    POINT screen = {x, y};
    ClientToScreen(dialog.GetSafeHwnd(), &screen);
    for (HWND child = GetWindow(dialog.GetSafeHwnd(), GW_CHILD); child;
         child = GetWindow(child, GW_HWNDNEXT)) {
        RECT place;
        if (!IsWindowVisible(child) || !GetWindowRect(child, &place) || !PtInRect(&place, screen))
            continue;
        if (SendMessageW(child, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) == HTTRANSPARENT)
            continue;
        return child;
    }
    // Nothing on top: the dialog's own surface takes the click. ClickAt then aims at the dialog
    // and ControlAt reports 0.
    return nullptr;
}

// Both Enter keys share VK_RETURN; Press tells them apart by the extended bit.
UINT VirtualKey(Key key) {
    switch (key) {
    case Key::Enter:
    case Key::KeypadEnter:
        return VK_RETURN;
    case Key::Escape:
        return VK_ESCAPE;
    case Key::Tab:
        return VK_TAB;
    case Key::Down:
        break;
    }
    return VK_DOWN;
}

// Where typing goes in a control: an editable list's edit field.
HWND TypingTarget(HWND control) {
    // A plain edit field has no Edit child, so the control itself is the target.
    const HWND edit = FindWindowExW(control, nullptr, L"Edit", nullptr);
    return edit ? edit : control;
}

// One WM_CHAR goes out per UTF-16 unit, so a character outside the basic plane takes two. Sending
// instead of posting keeps the order and has each one handled before the next.
void TypeChars(HWND target, const std::string &text) {
    for (wchar_t c : Utf16(text))
        SendMessageW(target, WM_CHAR, c, 1);
}

} // namespace

// Each round runs Drain, so keys that arrive while waiting still pass the dialog manager. A limit
// of 0 succeeds if done() already holds.
bool PumpUntil(const std::function<bool()> &done, int limit_ms) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit_ms);
    while (!done()) {
        if (GetTickCount64() >= deadline)
            return false;
        Drain();
        // The 10 ms cap rechecks done() even when no message comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Runs until the queue is empty, which includes messages that handlers post along the way.
void Drain() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        Dispatch(message);
}

Kind KindOf(const CWnd &dialog, int id) {
    const HWND control = ControlOf(dialog, id);
    wchar_t name[32] = {};
    GetClassNameW(control, name, 32);
    const std::wstring kind = name;
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    // The button type is a number in the low bits, not a set of flags. BS_GROUPBOX is 7, so a bare
    // AND would also match BS_DEFPUSHBUTTON, which is 1.
    if (kind == L"Button")
        return (style & BS_TYPEMASK) == BS_GROUPBOX ? Kind::GroupBox : Kind::Button;
    if (kind == L"Edit")
        return style & ES_MULTILINE ? Kind::MultiLineEdit : Kind::Edit;
    if (kind == L"ComboBox")
        return Kind::List;
    return Kind::Other;
}

Box PlaceOf(const CWnd &dialog, int id) {
    RECT place;
    if (!GetWindowRect(ControlOf(dialog, id), &place))
        return {};
    // Two points are mapped, the rectangle's opposite corners, from the screen to the dialog's
    // client area.
    MapWindowPoints(nullptr, dialog.GetSafeHwnd(), reinterpret_cast<POINT *>(&place), 2);
    return {place.left, place.top, place.right - place.left, place.bottom - place.top};
}

Box ClientOf(const CWnd &dialog) {
    RECT client = {};
    GetClientRect(dialog.GetSafeHwnd(), &client);
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
    return {0, 0, client.right, client.bottom};
}

Box DialogUnitsToPixels(const CWnd &dialog, const Box &units) {
    // Width and height can stand in for right and bottom because MapDialogRect scales each
    // coordinate on its own, without adding an origin.
    RECT pixels = {units.left, units.top, units.width, units.height};
    MapDialogRect(dialog.GetSafeHwnd(), &pixels);
    return {pixels.left, pixels.top, pixels.right, pixels.bottom};
}

int ControlAt(const CWnd &dialog, int x, int y) {
    return IdOf(dialog, WindowAt(dialog, x, y));
}

// Focus in an editable list's inner edit field counts as the list; focus outside the dialog's
// controls gives 0.
int FocusedControl(const CWnd &dialog) {
    return IdOf(dialog, GetFocus());
}

// The click is handled before SendMessageW returns; Drain then runs whatever the handlers posted.
void Click(CWnd &dialog, int id) {
    SendMessageW(ControlOf(dialog, id), BM_CLICK, 0, 0);
    Drain();
}

void ClickAt(CWnd &dialog, int x, int y) {
    HWND target = WindowAt(dialog, x, y);
    POINT point = {x, y};
    // Mouse messages carry the point in the receiver's client coordinates, so it is converted when
    // a control takes the click.
    if (target)
        MapWindowPoints(dialog.GetSafeHwnd(), target, &point, 1);
    else
        target = dialog.GetSafeHwnd();
    SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x, point.y));
    SendMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
    Drain();
}

// A focus_id of 0 leaves the focus where it is.
void Press(CWnd &dialog, int focus_id, Key key) {
    // WM_NEXTDLGCTL moves the focus the dialog manager's way, which also updates the default
    // button, as SetFocus would not. TRUE says that the first parameter is a window handle, not a
    // direction.
    if (focus_id != 0)
        SendMessageW(dialog.GetSafeHwnd(), WM_NEXTDLGCTL,
                     reinterpret_cast<WPARAM>(ControlOf(dialog, focus_id)), TRUE);
    HWND target = GetFocus();
    if (!target)
        target = dialog.GetSafeHwnd();
    const UINT vk = VirtualKey(key);
    // Bit 24 marks an extended key; the keypad's Enter has it and the main one does not.
    const LPARAM extended = key == Key::KeypadEnter ? (1 << 24) : 0;
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    // Posted, not sent: only messages taken from the queue by Drain pass through IsDialogMessageW,
    // where Tab, Enter and Escape get their dialog meaning.
    PostMessageW(target, WM_KEYDOWN, vk, 1 | scan | extended);
    // The 3 in the top two bits says that the key was down before and is now being released.
    PostMessageW(target, WM_KEYUP, vk, 1 | scan | extended | (LPARAM(3) << 30));
    Drain();
}

void TypeInto(CWnd &dialog, int list_id, const std::string &text) {
    const HWND edit = TypingTarget(ControlOf(dialog, list_id));
    // Selects the whole text, so the first character typed replaces it. An empty text types
    // nothing and leaves the old content selected.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    TypeChars(edit, text);
    Drain();
}

void TypeAtEnd(CWnd &dialog, int id, const std::string &text) {
    const HWND edit = TypingTarget(ControlOf(dialog, id));
    const int end = GetWindowTextLengthW(edit);
    // An empty selection at the end puts the caret there, so the typed text is appended.
    SendMessageW(edit, EM_SETSEL, end, end);
    TypeChars(edit, text);
    Drain();
}

// Opening the list raises its drop-down notification; closing it at once leaves no open list
// behind for the next step.
void DropDown(CWnd &dialog, int list_id) {
    const HWND list = ControlOf(dialog, list_id);
    SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
    SendMessageW(list, CB_SHOWDROPDOWN, FALSE, 0);
    Drain();
}

// Only posts the request and does not drain: the dialog closes when a message loop next runs, so
// the caller has to pump before checking.
void CloseBox(CWnd &dialog) {
    PostMessageW(dialog.GetSafeHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool ActivateElsewhere() {
    // One other window for the whole run, made on first use.
    static const HWND elsewhere =
        CreateWindowExW(0, L"STATIC", L"elsewhere", WS_POPUP | WS_VISIBLE, 600, 400, 50, 50,
                        nullptr, nullptr, nullptr, nullptr);
    SetActiveWindow(elsewhere);
    Drain();
    // If the window could not be made, the static handle stays null and every call returns false.
    return elsewhere && GetActiveWindow() == elsewhere;
}

bool Activate(CWnd &dialog) {
    SetActiveWindow(dialog.GetSafeHwnd());
    Drain();
    return GetActiveWindow() == dialog.GetSafeHwnd();
}

// As Explorer does: the window under the drop takes it if it accepts files, else the nearest
// window around it that does; none, and nothing is dropped.
bool DropFiles(CWnd &dialog, const std::vector<std::string> &paths, int over_id) {
    // An over_id of 0 means the drop lands on the dialog itself.
    HWND window = over_id ? ControlOf(dialog, over_id) : dialog.GetSafeHwnd();
    while (window && !(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES))
        window = GetParent(window);
    if (!window)
        return false;
    ::DropFiles(window, paths);
    Drain();
    return true;
}

// Returns the folder with a trailing backslash, or an empty string on failure. The process id and
// the counter keep names apart: prefix "p" in process 1234 gives "p-1234-1", then "p-1234-2".
std::string NewTempFolder(const std::string &prefix) {
    static int made = 0;
    wchar_t temp[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, temp) == 0)
        return "";
    const std::string folder = Utf8(temp) + prefix + "-" + std::to_string(GetCurrentProcessId()) +
                               "-" + std::to_string(++made);
    return CreateDirectoryW(Utf16(folder).c_str(), nullptr) ? folder + "\\" : "";
}

// An existing file is replaced.
bool WriteFile(const std::string &path, const std::string &bytes) {
    const HANDLE file = CreateFileW(Utf16(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // The leading :: reaches the system's function, which this one's name hides inside the
    // namespace.
    const BOOL ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // A short write counts as failure even when the call itself succeeded.
    return ok && written == bytes.size();
}

// False also when the folder already exists.
bool MakeFolder(const std::string &path) {
    return CreateDirectoryW(Utf16(path).c_str(), nullptr) != FALSE;
}

// Empties the folder depth first, since RemoveDirectoryW takes only empty ones. Failures are not
// reported: an entry that cannot be deleted leaves its parent folders in place.
void RemoveFolder(const std::string &path) {
    std::wstring folder = Utf16(path);
    // NewTempFolder's result ends in a backslash; it is cut so that the search pattern and the
    // inner paths get exactly one.
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Without this, "." would recurse without end and ".." would climb out and delete the
            // parent's content.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring inside = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveFolder(Utf8(inside));
            else
                DeleteFileW(inside.c_str());
        } while (FindNextFileW(search, &found));
        // Closed before the removal below, because an open search keeps hold of the folder.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace dialog_test

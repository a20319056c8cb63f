// What the framework's shared tests need of a back end beyond the framework's own API: a user's
// hand on the real controls (clicks, keys, typing, a list dropped down, files dropped from the
// file manager, another window activated), the window's message loop, and where the controls
// stand on the screen. One implementation per back end: Qt's (qt_dialog_driver.cpp) and the
// Windows one (tests/windows/ui/win32_dialog_driver.cpp), so the same tests run on both.
#pragma once

#include "platform/framework/afx.h"

#include <functional>
#include <string>
#include <vector>

namespace dialog_test {

// Runs the window's messages until `done` holds or `limit_ms` pass; true when it held.
bool PumpUntil(const std::function<bool()> &done, int limit_ms = 5000);
// Runs the messages already queued, without waiting for more.
void Drain();

// The kind of control the user sees.
enum class Kind { Button, GroupBox, Edit, MultiLineEdit, List, Other };
Kind KindOf(const CWnd &dialog, int id);

// A rectangle in pixels of the dialog's client area (or in dialog units, as a template has it).
struct Box {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Box &other) const {
        return left == other.left && top == other.top && width == other.width &&
               height == other.height;
    }
};
// Where the control stands, in the dialog's client area.
Box PlaceOf(const CWnd &dialog, int id);
// The size of the dialog's client area.
Box ClientOf(const CWnd &dialog);
// A template's rectangle in dialog units as the back end converts it for this dialog's font,
// position and size each on its own, as the system's own conversion does.
Box DialogUnitsToPixels(const CWnd &dialog, const Box &units);
// The shown control under the point of the client area that takes a click there; 0 for none.
int ControlAt(const CWnd &dialog, int x, int y);
// The control that has the keyboard focus (an editable list's own id for its edit field).
int FocusedControl(const CWnd &dialog);

// A click on the button as the user makes it.
void Click(CWnd &dialog, int id);
// A left-button click at a point of the client area, reaching whatever lies there.
void ClickAt(CWnd &dialog, int x, int y);

enum class Key { Enter, KeypadEnter, Escape, Tab, Down };
// Gives the control the keyboard focus (0: leaves it where it is) and presses the key there,
// as the system hands a key to a dialog. Done when it returns.
void Press(CWnd &dialog, int focus_id, Key key);
// Types the text over an editable list's edit field, as the keyboard does.
void TypeInto(CWnd &dialog, int list_id, const std::string &text);
// Types the text at the end of an edit control's text.
void TypeAtEnd(CWnd &dialog, int id, const std::string &text);
// Drops the list down and closes it again, as a click on its arrow does.
void DropDown(CWnd &dialog, int list_id);
// Closes the dialog with its close box.
void CloseBox(CWnd &dialog);

// A window of another kind becomes the active one; true once it is.
bool ActivateElsewhere();
// The dialog becomes the active window again; true once it is.
bool Activate(CWnd &dialog);

// Files of this machine dragged from the file manager and let go over the control (0: the
// dialog itself); true when the window under them took them.
bool DropFiles(CWnd &dialog, const std::vector<std::string> &paths, int over_id = 0);

// A new, empty folder for one test, its path in UTF-8 ending in the system's separator.
std::string NewTempFolder(const std::string &prefix);
// Writes the bytes as a file; makes a folder. Paths in UTF-8.
bool WriteFile(const std::string &path, const std::string &bytes);
bool MakeFolder(const std::string &path);
// Removes the folder and everything in it.
void RemoveFolder(const std::string &path);

} // namespace dialog_test

// A small dialog of the framework's tests, built from a template of its own: it records every
// command, timer tick, posted message, list drop-down, activation and file drop that its
// message map routes to it. The same on every back end.
#pragma once

#include "platform/framework/afx.h"

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

constexpr UINT TEST_DIALOG_ID = 9001;
constexpr int ID_SORTED_LIST = 10;
constexpr int ID_PLAIN_LIST = 11;
constexpr int ID_TEXT = 12;
constexpr int ID_RECORDED_BUTTON = 20;
constexpr int ID_HIDDEN_BUTTON = 21;
constexpr int ID_UNMAPPED_BUTTON = 22;
constexpr UINT WM_TEST_PING = WM_USER + 7;
constexpr UINT WM_TEST_LATER = WM_USER + 8;

void RegisterTestDialogTemplate();

class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(TEST_DIALOG_ID) {}

    std::vector<std::string> commands;
    std::map<UINT_PTR, int> ticks;
    std::vector<std::pair<WPARAM, LPARAM>> pings;
    bool ping_on_window_thread = true;
    // The value OnInitDialog ends the dialog with, 0 for none.
    int end_in_init = 0;
    // What the dialog does once its message loop runs (posted from OnInitDialog).
    std::function<void(TestDialog &)> later;
    // The sorted list's item count each time it dropped down.
    std::vector<int> dropdowns;
    // Each WM_ACTIVATE's state, " minimized" or " other" added when so.
    std::vector<std::string> activations;
    // What each drop handed over: "PATH", "PATH/" for a folder.
    std::vector<std::vector<std::string>> drops;

    BOOL OnInitDialog() override;
    // Back as the template made it: no timers, the controls enabled, the lists holding the
    // template's items with none selected, the text empty, no files taken, nothing recorded.
    void BackToTemplate();

    afx_msg void OnRecordedButton() { commands.push_back("button 20"); }
    afx_msg void OnTimer(UINT_PTR id) { ++ticks[id]; }
    afx_msg LRESULT OnPing(WPARAM wparam, LPARAM lparam);
    afx_msg LRESULT OnLater(WPARAM wparam, LPARAM lparam);
    afx_msg void OnSortedDropDown();
    afx_msg void OnActivate(UINT state, CWnd *other, BOOL minimized);
    afx_msg void OnDropFiles(HDROP drop);

    DECLARE_MESSAGE_MAP()

private:
    std::thread::id window_thread_;
};

// Takes IDOK itself, before the framework's OK handling would end the dialog.
class OkRecordingDialog : public TestDialog {
public:
    afx_msg void OnOkPressed() { commands.push_back("ok"); }
    DECLARE_MESSAGE_MAP()
};

// The items of a list, in order.
std::vector<std::string> ItemsOf(const CComboBox &list);
// The text of a window or control.
std::string TextOf(const CWnd &window);

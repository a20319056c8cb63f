// A small dialog of the Windows back end's tests, built from a template of its own: it
// records every command, timer tick and posted message that its message map routes to it.
#pragma once

#include "platform/framework/afx.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

constexpr UINT UI_TEST_DIALOG_ID = 9101;
constexpr int ID_SORTED_LIST = 10;
constexpr int ID_PLAIN_LIST = 11;
constexpr int ID_TEXT = 12;
constexpr int ID_RECORDED_BUTTON = 20;
constexpr int ID_HIDDEN_BUTTON = 21;
constexpr UINT WM_TEST_PING = WM_USER + 7;

void RegisterUiTestDialogTemplate();

class UiTestDialog : public CDialog {
public:
    UiTestDialog() : CDialog(UI_TEST_DIALOG_ID) {}

    std::vector<std::string> commands;
    std::map<UINT_PTR, int> ticks;
    std::vector<std::pair<WPARAM, LPARAM>> pings;
    DWORD window_thread = 0;
    bool ping_on_window_thread = true;
    // What OnInitDialog does besides the framework's work.
    std::function<void(UiTestDialog &)> on_init;

    BOOL OnInitDialog() override;
    afx_msg void OnRecordedButton() { commands.push_back("button 20"); }
    afx_msg void OnTimer(UINT_PTR id) { ++ticks[id]; }
    afx_msg LRESULT OnPing(WPARAM wparam, LPARAM lparam);
    // The sorted list's item count each time it dropped down.
    std::vector<int> dropdowns;
    // Each WM_ACTIVATE's state, " minimized" or " other" added when so.
    std::vector<std::string> activations;
    // What each drop handed over: "PATH", "PATH/" for a folder.
    std::vector<std::vector<std::string>> drops;
    afx_msg void OnSortedDropDown();
    afx_msg void OnActivate(UINT state, CWnd *other, BOOL minimized);
    afx_msg void OnDropFiles(HDROP drop);

    DECLARE_MESSAGE_MAP()
};

// Runs the window's messages until done() holds or timeout_ms pass; true when it held.
bool PumpUntil(const std::function<bool()> &done, int timeout_ms = 5000);

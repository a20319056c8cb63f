// Drives the real main window as a user would, without a user: list selections, button clicks
// through the message map, the file dialog answered with a given path, message boxes
// answered and remembered. The window's timers and the port's notifications run in the Qt
// event loop, which the driver runs until a condition holds. Every text the status line
// shows is kept, in order, and handed to an optional observer as it appears.
//
// For whoever scripts an upgrade: the demonstration, the whole-upgrade tests, the benchmark.
// Needs a QApplication (any platform, offscreen included).
#pragma once

#include "app/ComDlgDlg.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace qz_demo {

class WindowDriver {
public:
    using StatusObserver = std::function<void(const std::string &text)>;

    explicit WindowDriver(StatusObserver observer = {});
    // Closes the port if it is open and destroys the window.
    ~WindowDriver();
    WindowDriver(const WindowDriver &) = delete;
    WindowDriver &operator=(const WindowDriver &) = delete;

    // Creates the window, shown, initialised and with its timers running. The port list is
    // filled then, so every port link must exist before.
    bool Create();
    CComDlgDlg &window() { return *dlg_; }

    // Selects the port list's item for COMn; false when the list does not offer it.
    bool SelectPort(int com);
    void SelectModel(int row);
    void SelectBaud(int row);
    // Types a rate into the baud list, as for a rate it does not offer.
    void TypeBaud(const std::string &rate);
    // A click on a button, routed through the window's message map.
    void Click(int id);
    // Clicks "打开串口" and tells whether the port is open afterwards.
    bool OpenPort();
    // Clicks "选择文件"; the file dialog that opens is answered with the path.
    void ChooseFile(const std::string &path);

    std::string Status() const;
    // Every non-empty text the status line has shown, oldest first.
    const std::vector<std::string> &StatusHistory() const { return history_; }
    // Message boxes that came up (each answered with OK at once), as "caption: text".
    const std::vector<std::string> &MessageBoxes() const { return boxes_; }

    // Runs the event loop until `done` holds or `limit` has passed; true when it held. The
    // condition is looked at whenever the status line changes and every `poll` besides.
    bool RunUntil(const std::function<bool()> &done, std::chrono::milliseconds limit,
                  std::chrono::milliseconds poll = std::chrono::milliseconds(20));
    // Runs the event loop for the given time, whatever happens.
    void RunFor(std::chrono::milliseconds time);
    // Waits for the status line to show a text that begins with the prefix.
    bool WaitForStatus(const std::string &prefix, std::chrono::milliseconds limit);

private:
    void OnStatusChanged();

    StatusObserver observer_;
    std::unique_ptr<CComDlgDlg> dlg_;
    std::unique_ptr<QObject> watch_; // owns the status line's connection
    std::function<void()> on_change_;
    std::vector<std::string> history_;
    std::vector<std::string> boxes_;
    std::string last_seen_;
};

} // namespace qz_demo

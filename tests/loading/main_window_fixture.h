// The real main window on the offscreen platform, driven as a user drives it: buttons are
// clicked and lists typed into through their Qt widgets. The test answers the file dialog
// and sees every message box. Each test gets a private port directory in which every COM
// number is claimed by a link to nowhere, so the machine's own serial devices never show up;
// a test lends a number to a pseudo-terminal with AddPort before it opens the window.
#pragma once

#include "app/ComDlgDlg.h"
#include "tests/support/port_dir.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace loading_test {

struct MessageBoxSeen {
    std::string text;
    std::string caption;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A pseudo-terminal that answers to COMn; before OpenWindow it is found by discovery.
    qz_test::PtyPair &AddPort(int port);
    // Creates and shows the window; its initialisation runs port discovery. Its timers are
    // stopped, so status texts keep their counts and no block goes out by itself.
    void OpenWindow();

    CComDlgDlg &window() { return *window_; }
    QWidget *Widget(int id) const;
    void Click(int id);
    // Replaces the text of an editable list the way typing does.
    void TypeInto(int combo_id, const std::string &text);
    std::string TextOf(int id) const;
    std::string StatusText() const { return TextOf(IDC_EDIT_STATUS); }

    // The next file dialog is answered with the path; nullopt cancels it.
    void AnswerFileDialog(std::optional<std::string> path) { file_answer_ = std::move(path); }
    // Chooses the file through the dialog, as the user does with "选择文件".
    void ChooseFile(const std::string &path);

    qz_test::PortDir ports_;
    std::map<int, std::unique_ptr<qz_test::PtyPair>> ptys_;
    int file_dialogs_shown_ = 0;
    std::vector<MessageBoxSeen> message_boxes_;

private:
    std::unique_ptr<CComDlgDlg> window_;
    std::optional<std::string> file_answer_;
};

// Fills a file with `size` bytes of a pattern that holds no zero byte, so zero fill and
// leftovers of other files are told apart from it; false on failure.
bool WriteFile(const std::string &path, size_t size, uint8_t seed);
uint8_t PatternByte(size_t index, uint8_t seed);

// A folder for the files of one test, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

} // namespace loading_test

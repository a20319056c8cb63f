/*
 * Runs one real window per test and feeds it clicks and keys through its Qt widgets. SetUp lays
 * out the ports and installs the dialog hooks, AddPort then gives a number a live terminal, and
 * OpenWindow comes last so that discovery sees it. The hooks hold a pointer to the fixture and
 * write into its members, so TearDown removes them, after the window is gone.
 */
#include "tests/loading/main_window_fixture.h"

#include "platform/framework/qt/afx_qt.h"
#include "serial/port_control.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace loading_test {

void MainWindowTest::SetUp() {
    ASSERT_TRUE(ports_.ok());
    const std::string nowhere = ports_.config_home() + "/no-such-device";
    for (int port = 1; port <= PROBE_PORT_COUNT; ++port)
        ASSERT_TRUE(ports_.link(port, nowhere));

    AfxSetFileDialogHook([this](std::string &path) {
        ++file_dialogs_shown_;
        // No answer means cancelled. An answer is not used up: it serves later dialogs too, until
        // AnswerFileDialog replaces it.
        if (!file_answer_)
            return false;
        path = *file_answer_;
        return true;
    });
    AfxSetMessageBoxHook([this](const char *text, const char *caption, UINT) {
        message_boxes_.push_back({text, caption});
        // Answering at once keeps a message box from holding up the test.
        return IDOK;
    });
}

void MainWindowTest::TearDown() {
    // Still null when a test never reached OpenWindow.
    if (window_) {
        window_->DestroyWindow();
        window_.reset(); // closes the port if a test left it open
    }
    // The program starts once per process; each test starts as the program does.
    PortOpen = false;
    AfxSetFileDialogHook(nullptr);
    AfxSetMessageBoxHook(nullptr);
}

qz_test::PtyPair &MainWindowTest::AddPort(int port) {
    auto &pty = ptys_[port];
    pty = std::make_unique<qz_test::PtyPair>();
    EXPECT_TRUE(pty->ok());
    EXPECT_TRUE(ports_.link(port, pty->slave_path()));
    // ptys_ owns the pair; the reference holds until AddPort is called again for the same number
    // or the fixture ends.
    return *pty;
}

void MainWindowTest::OpenWindow() {
    window_ = std::make_unique<CComDlgDlg>();
    ASSERT_TRUE(window_->Create(CComDlgDlg::IDD));
    // Nothing counts down or goes out on its own: tests that need a tick call its handler.
    window_->KillTimer(TIMER_STATUS);
    window_->KillTimer(TIMER_TRANSFER);
}

QWidget *MainWindowTest::Widget(int id) const {
    CWnd *control = window_->GetDlgItem(id);
    return control ? AfxWidgetFromHandle(control->GetSafeHwnd()) : nullptr;
}

void MainWindowTest::Click(int id) {
    // The cast gives null for a missing control as well as for one that is no button, so one check
    // covers both.
    auto *button = qobject_cast<QAbstractButton *>(Widget(id));
    ASSERT_NE(button, nullptr) << "no button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

void MainWindowTest::TypeInto(int combo_id, const std::string &text) {
    auto *combo = qobject_cast<QComboBox *>(Widget(combo_id));
    ASSERT_NE(combo, nullptr) << "no list " << combo_id;
    ASSERT_NE(combo->lineEdit(), nullptr) << "list " << combo_id << " takes no typing";
    QLineEdit *edit = combo->lineEdit();
    // With everything selected the first key replaces the old text; an empty text has no key to
    // send, hence the Backspace.
    edit->selectAll();
    if (text.empty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, QString::fromStdString(text));
    // Catches an edit field that changed or refused some of the keys.
    ASSERT_EQ(edit->text().toStdString(), text);
}

std::string MainWindowTest::TextOf(int id) const {
    CString text;
    window_->GetDlgItem(id)->GetWindowText(text);
    return text;
}

void MainWindowTest::ChooseFile(const std::string &path) {
    // The answer must be in place before the click, which opens the dialog.
    AnswerFileDialog(path);
    Click(IDC_BTN_CHOOSE_FILE);
}

uint8_t PatternByte(size_t index, uint8_t seed) {
    // The remainder is 0 to 254, so adding 1 rules out zero: index 0, seed 255 gives 0 + 1 = 1.
    return static_cast<uint8_t>((index * 131 + seed) % 255 + 1);
}

bool WriteFile(const std::string &path, size_t size, uint8_t seed) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(PatternByte(i, seed));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

TempFolder::TempFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "qz-loading-XXXXXX").string();
    // A failure leaves path_ empty, which tests can check and the destructor relies on.
    if (!ec && mkdtemp(pattern.data()))
        path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    if (!path_.empty())
        fs::remove_all(path_, ec);
}

} // namespace loading_test

// The start-up sequence: the application object runs the main window modally, with or
// without a skin found in the current directory, and ends once the window is closed.
#include "tests/framework/qt_poll.h"
#include "tests/support/window_on_pty.h"

#include "app/ComDlgApp.h"

#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace window_test {
namespace {

using namespace qz_test;

// Each row prepares a folder, makes it the current directory and calls InitInstance, which does
// not return until the window closes. A timer started beforehand therefore acts from inside the
// modal loop: it records what the visible window looks like, then closes it with Escape. The
// recorded values are checked after the call, when the window is gone. A second test asks the
// application object directly which commands it handles.
struct StartRow {
    const char *name;
    bool with_skin;
};

// Run from a fresh folder, which has the skin or not.
TEST(StartUpTest, TheWindowRunsUntilClosedAndTheApplicationEnds) {
    const StartRow rows[] = {{"with no Skins folder", false}, {"with the skin", true}};
    for (const StartRow &row : rows) {
        SCOPED_TRACE(row.name);
        PrivatePorts ports;
        ASSERT_TRUE(ports.ok());
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qz-start-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const fs::path folder = pattern, previous = fs::current_path();
        const std::string sheet = "QDialog { background-color: #0a1b2c; }\n";
        if (row.with_skin) {
            fs::create_directories(folder / "Skins");
            std::ofstream(folder / "Skins" / "KromoBlue.smf") << sheet;
        }
        fs::current_path(folder);

        std::string title, applied_sheet;
        bool was_main_window = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            CWnd *main = AfxGetMainWnd();
            QWidget *widget = main ? WindowWidget(*main) : nullptr;
            if (!widget || !widget->isVisible())
                return;
            // Stopped before the key is sent, so a further tick cannot read or close the window
            // again.
            poll.stop();
            was_main_window = true;
            title = TextOf(*main);
            applied_sheet = widget->styleSheet().toStdString();
            QTest::keyClick(KeyTarget(WidgetOf(*main, IDC_EDIT_STATUS)), Qt::Key_Escape);
        });
        poll.start(10);
        // FALSE is the normal result here: the dialog has already run to its end and no message
        // loop should follow.
        const BOOL carry_on = theApp.InitInstance();
        poll.stop();
        // The working directory is restored before the folder is deleted, so the process is never
        // left in a removed directory.
        fs::current_path(previous);
        fs::remove_all(folder);

        EXPECT_FALSE(carry_on);
        EXPECT_TRUE(was_main_window);
        EXPECT_EQ(title, "QZ-Firmware upgrade");
        EXPECT_EQ(applied_sheet, row.with_skin ? sheet : std::string());
        EXPECT_EQ(AfxGetMainWnd(), nullptr);
    }
}

TEST(StartUpTest, TheApplicationHandlesOnlyHelp) {
    LRESULT result = -1;
    EXPECT_TRUE(theApp.DispatchMessage(WM_COMMAND, 0, ID_HELP, ID_HELP, 0, &result));
    EXPECT_FALSE(theApp.DispatchMessage(WM_COMMAND, 0, ID_ABOUT_US, ID_ABOUT_US, 0, &result));
    EXPECT_FALSE(theApp.DispatchMessage(WM_COMMAND, 0, IDOK, IDOK, 0, &result));
    EXPECT_EQ(AfxGetApp(), &theApp);
}

} // namespace
} // namespace window_test

// The window's own handlers: About, the hidden Save button, Cancel, the drag icon, and the
// icon painted centred while the window is minimised.
#include "tests/framework/qt_poll.h"
#include "tests/support/window_on_pty.h"

#include "platform/framework/qt/afx_qt.h"

#include <QImage>
#include <QPixmap>

namespace window_test {
namespace {

using namespace qz_test;

// These tests send messages to an open window, or call its handlers directly, and judge the result
// from the recorded message boxes, the status line, visibility or painted pixels. Command builds
// the wParam for WM_COMMAND: the id is cut to its low 16 bits, so the high word, which carries the
// notification code, stays 0. The table test for CentredIconOffset needs no window, and the
// painting test then uses that function to find where the icon must lie.
WPARAM Command(int id) {
    return static_cast<WPARAM>(static_cast<UINT>(id) & 0xFFFFu);
}

using OwnHandlersTest = qz_test::OpenWindowTest<>;

TEST_F(OwnHandlersTest, AboutShowsTheVersionAndTheMakersAddress) {
    window_->SendMessage(WM_COMMAND, Command(ID_ABOUT_US), 0);
    ASSERT_EQ(ports_.message_boxes.size(), 1u);
    const MessageBoxSeen &box = ports_.message_boxes.front();
    EXPECT_EQ(box.caption, "关于我们");
    EXPECT_EQ(box.text,
              std::string(21, ' ') + "软件版本1.0\r\n更多信息请访问：https://www.example.com");
    EXPECT_EQ(box.type, MB_OK); // only an OK button, no icon
    EXPECT_TRUE(window_->IsWindowVisible());
}

TEST_F(OwnHandlersTest, TheHiddenSaveButtonDoesNothing) {
    StopTimers();
    // A known text without a countdown, so a change of the line can only come from the button's
    // handler.
    window_->ShowStatus("unchanged", STATUS_KEEP);
    window_->SendMessage(WM_COMMAND, Command(IDC_BTN_SAVE), 0);
    EXPECT_EQ(Status(), "unchanged");
    EXPECT_TRUE(ports_.message_boxes.empty());
    EXPECT_TRUE(window_->IsWindowVisible());
}

TEST_F(OwnHandlersTest, CancelEndsTheWindow) {
    window_->SendMessage(WM_COMMAND, Command(IDCANCEL), 0);
    EXPECT_FALSE(window_->IsWindowVisible());
}

TEST_F(OwnHandlersTest, TheDragIconIsTheWindowsIcon) {
    EXPECT_NE(window_->m_hIcon, nullptr);
    EXPECT_EQ(window_->OnQueryDragIcon(), window_->m_hIcon);
    // The direct call above checks the handler; this one checks that the message reaches it and
    // that the handle survives the trip through LRESULT.
    EXPECT_EQ(reinterpret_cast<HICON>(window_->SendMessage(WM_QUERYDRAGICON)), window_->m_hIcon);
    EXPECT_EQ(window_->m_hIcon, AfxLoadIcon(IDR_MAINFRAME));
}

struct IconRow {
    int client, icon, offset;
};

TEST(MinimisedIconTest, TheIconIsCentredWithTheOddPixelBeforeIt) {
    // The rows fit (client - icon + 1) / 2 with division toward zero: 37 and 32 give 6 / 2 = 3, 30
    // gives -1 / 2 = 0, and 29 gives -2 / 2 = -1.
    const IconRow rows[] = {
        {36, 32, 2}, {37, 32, 3},  {30, 32, 0},    {32, 32, 0},
        {33, 32, 1}, {29, 32, -1}, {338, 32, 153},
    };
    for (const IconRow &row : rows) {
        SCOPED_TRACE(row.client);
        EXPECT_EQ(CentredIconOffset(row.client, row.icon), row.offset);
    }
}

TEST_F(OwnHandlersTest, MinimisedTheWindowPaintsItsIconCentred) {
    QWidget *window = Window();
    window->showMinimized();
    ASSERT_TRUE(window_->IsIconic());
    QPixmap canvas(window->size());
    // Magenta marks pixels that nobody painted, so a background left unerased shows up below.
    canvas.fill(Qt::magenta);
    // Minimised, the window shows no controls: only what it paints itself.
    window->render(&canvas, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QImage painted = canvas.toImage();
    const QImage icon = AfxIconPixmap(window_->m_hIcon, 32, 32).toImage();
    const int x = CentredIconOffset(window->width(), 32);
    const int y = CentredIconOffset(window->height(), 32);
    // The icon's opaque middle shows at its place; the background around it is erased.
    for (const QPoint inside : {QPoint(16, 16), QPoint(8, 24), QPoint(24, 8)})
        EXPECT_EQ(painted.pixelColor(x + inside.x(), y + inside.y()),
                  icon.pixelColor(inside.x(), inside.y()))
            << inside.x() << "," << inside.y();
    // Three pixels outside the icon's corner must match the window's own corner: both are plain
    // background.
    EXPECT_EQ(painted.pixelColor(x - 3, y - 3), painted.pixelColor(1, 1));
    EXPECT_NE(painted.pixelColor(x - 3, y - 3), QColor(Qt::magenta));
    EXPECT_NE(painted.pixelColor(x + 16, y + 16), painted.pixelColor(1, 1));
}

} // namespace
} // namespace window_test

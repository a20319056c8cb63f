// The status line: a text replaces the previous one and its tick count replaces the
// running countdown; the countdown clears the line on its last tick, except for texts shown
// with STATUS_KEEP, 0 or fewer ticks; formatted texts never run past the buffer.
#include "tests/framework/qt_poll.h"
#include "tests/support/window_on_pty.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <string>

namespace window_test {
namespace {

using namespace qz_test;

// The tests put texts on the status line with ShowStatus or ShowStatusFormat and then play the
// timer by calling OnTimer, so the countdown moves by exact steps and not by the clock. SetUp
// opens the window first and only then stops its timers, since they belong to it. StatusTicks and
// StatusBuffer are read next to the visible text, to show that the stored count and the line
// agree. Only the last test lets the real timer run.
class StatusLineTest : public qz_test::OpenWindowTest<> {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        StopTimers();
    }
    void Tick(int count) {
        for (int i = 0; i < count; ++i)
            window_->OnTimer(TIMER_STATUS);
    }
};

struct CountdownRow {
    const char *name;
    int32_t shown_with;
    int ticks;
    bool still_shown;
    int32_t ticks_left;
};

TEST_F(StatusLineTest, TheCountdownClearsTheTextOnItsLastTick) {
    // A positive count clears the line as it reaches 0 and then stays there: 30 after 45 ticks is
    // 0, not -15. Counts of 0 or less do not move at all, and large ones get no special treatment:
    // 10001 after 3 ticks is 9998.
    const CountdownRow rows[] = {
        {"30 ticks, one short", 30, 29, true, 1},
        {"30 ticks, on the 30th", 30, 30, false, 0},
        {"30 ticks, and further", 30, 45, false, 0},
        {"one tick", 1, 1, false, 0},
        {"kept", STATUS_KEEP, 20000, true, STATUS_KEEP},
        {"zero ticks is never cleared", 0, 100, true, 0},
        {"fewer than zero is never cleared", -5, 100, true, -5},
        {"10000 ticks, one short", 10000, 9999, true, 1},
        {"10000 ticks, after 1000 s", 10000, 10000, false, 0},
        {"9998 ticks", 9998, 9998, false, 0},
        {"10001 ticks count on past 9999", 10001, 3, true, 9998},
    };
    // All rows share one window, so each ShowStatus must also replace whatever count the row
    // before left behind.
    for (const CountdownRow &row : rows) {
        SCOPED_TRACE(row.name);
        window_->ShowStatus("第1块数据发送成功！共3块", row.shown_with);
        EXPECT_EQ(StatusTicks, row.shown_with);
        Tick(row.ticks);
        EXPECT_EQ(Status(), row.still_shown ? "第1块数据发送成功！共3块" : "");
        EXPECT_EQ(StatusTicks, row.ticks_left);
    }
}

TEST_F(StatusLineTest, ANewTextStartsItsOwnCount) {
    window_->ShowStatus("first", 30);
    Tick(20);
    // The first text has 10 ticks left here. Had the second not brought its own 30, the line would
    // be empty well before the 29 ticks below are over.
    window_->ShowStatus("second", 30);
    Tick(29);
    EXPECT_EQ(Status(), "second");
    Tick(1);
    EXPECT_EQ(Status(), "");
    // A kept text ends the countdown of the one it replaces.
    window_->ShowStatus("third", 5);
    Tick(2);
    window_->ShowStatus("kept", STATUS_KEEP);
    Tick(100);
    EXPECT_EQ(Status(), "kept");
}

TEST_F(StatusLineTest, OtherTimersLeaveTheCountdownAlone) {
    window_->ShowStatus("text", 2);
    // Two calls would be enough to clear a count of 2 if the handler did not look at the timer's
    // id.
    window_->OnTimer(7);
    window_->OnTimer(7);
    EXPECT_EQ(StatusTicks, 2);
    EXPECT_EQ(Status(), "text");
}

TEST_F(StatusLineTest, TypedTextStaysUntilACountdownEnds) {
    auto *edit = qobject_cast<QPlainTextEdit *>(Widget(IDC_EDIT_STATUS));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "notes");
    Tick(50);
    EXPECT_EQ(Status(), "notes");
    window_->ShowStatus("shown", 3);
    // Typing neither restarts nor stops the count, so the third tick clears the typed words along
    // with the shown text.
    QTest::keyClicks(edit, " and more");
    Tick(3);
    EXPECT_EQ(Status(), "");
}

TEST_F(StatusLineTest, LineBreaksShowAsLinesAndTheViewStaysAtTheTop) {
    std::string text;
    for (int line = 1; line <= 40; ++line)
        text += "line " + std::to_string(line) + (line < 40 ? "\r\n" : "");
    // The last line has no break after it; one more would make 41 blocks instead of 40.
    window_->ShowStatus(text.c_str(), STATUS_KEEP);
    auto *edit = qobject_cast<QPlainTextEdit *>(Widget(IDC_EDIT_STATUS));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->document()->blockCount(), 40);
    EXPECT_EQ(Status(), text);
    // Pending events are handled first, so that the layout and the scroll bar's range are up to
    // date when read.
    qz_test::DrainEvents();
    // The text must be taller than the view, or a scroll position of 0 would prove nothing.
    EXPECT_GT(edit->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(edit->verticalScrollBar()->value(), 0);
}

TEST_F(StatusLineTest, FormattedTextsGoThroughTheBuffer) {
    window_->ShowStatusFormat(60, "文件名：%s，文件长度：%d", "/tmp/固件.bin", 1500);
    EXPECT_EQ(Status(), "文件名：/tmp/固件.bin，文件长度：1500");
    EXPECT_STREQ(StatusBuffer, "文件名：/tmp/固件.bin，文件长度：1500");
    EXPECT_EQ(StatusTicks, 60);
    window_->ShowStatusFormat(STATUS_KEEP, "%x %.2f", 0xABu, 2.5);
    EXPECT_EQ(Status(), "ab 2.50");
}

struct OverlongRow {
    const char *name;
    std::string piece; // repeated past the buffer's end
};

TEST_F(StatusLineTest, AnOverlongTextIsCutAtTheBufferAndAtACharacter) {
    const OverlongRow rows[] = {
        {"single bytes", "x"},
        {"three-byte characters", "中"},
        {"mixed", "路径/"},
    };
    for (const OverlongRow &row : rows) {
        SCOPED_TRACE(row.name);
        std::string path;
        // The path alone is longer than the buffer, so the cut always falls inside it and not in
        // the label before it.
        while (path.size() < STATUS_BUFFER_SIZE + 100)
            path += row.piece;
        window_->ShowStatusFormat(STATUS_KEEP, "文件名：%s", path.c_str());
        const std::string expected = "文件名：" + path;
        const std::string shown = Status();
        EXPECT_LT(std::strlen(StatusBuffer), STATUS_BUFFER_SIZE);
        // One byte goes to the terminator and at most three to a character that did not fit, as a
        // UTF-8 character has up to four bytes. A shorter result would mean that more than the cut
        // character was lost.
        EXPECT_GE(std::strlen(StatusBuffer), STATUS_BUFFER_SIZE - 4);
        EXPECT_EQ(shown, StatusBuffer);
        // What is shown must be an unchanged beginning of the full text.
        EXPECT_EQ(expected.compare(0, shown.size(), shown), 0);
        // Nothing of a cut character is left: the text is whole UTF-8.
        EXPECT_EQ(QString::fromUtf8(shown.c_str()).toStdString(), shown);
    }
}

TEST_F(StatusLineTest, TheStatusTimerClearsTheTextByItself) {
    // SetUp stopped this timer, so it is started again; with 100 ms a tick, the two ticks take
    // about 200 ms.
    window_->SetTimer(TIMER_STATUS, 100, nullptr);
    window_->ShowStatus("soon gone", 2);
    EXPECT_TRUE(qz_test::PollUntil([&] { return Status().empty(); }));
    EXPECT_EQ(StatusTicks, 0);
}

} // namespace
} // namespace window_test

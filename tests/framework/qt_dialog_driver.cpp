// The shared tests' hand on the Qt back end: real widgets on the offscreen platform, driven
// through QTest's keys and mouse and Qt's own drag and drop.
#include "tests/framework/dialog_driver.h"
#include "tests/framework/qt_poll.h"
#include "tests/support/file_drag.h"
#include "tests/support/temp_folder.h"

#include "platform/framework/qt/afx_qt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace dialog_test {

namespace {

QWidget *WindowOf(const CWnd &dialog) {
    return AfxWidgetFromHandle(dialog.GetSafeHwnd());
}

// Null when the dialog has no such control. Callers that pass the result straight to qobject_cast
// rely on a null giving null there.
QWidget *ControlOf(const CWnd &dialog, int id) {
    const CWnd *control = dialog.GetDlgItem(id);
    return control ? AfxWidgetFromHandle(control->GetSafeHwnd()) : nullptr;
}

// Where the keyboard goes when the control has the focus: an editable list types into its
// edit field.
QWidget *KeyTarget(QWidget *control) {
    // Only an editable combo box has a line edit; a fixed list, another control or a null comes
    // back as it is.
    if (auto *combo = qobject_cast<QComboBox *>(control); combo && combo->lineEdit())
        return combo->lineEdit();
    return control;
}

// The control of the dialog that `widget` is or lies in; 0 for none.
int IdOf(const CWnd &dialog, const QWidget *widget) {
    const CWndImpl *impl = dialog.impl();
    if (!impl || !widget)
        return 0;
    // The ancestor test makes an inner part count as its control: a point on the line edit inside
    // a combo box gives the combo box's id. The first match in the order of the controls wins.
    for (const auto &control : impl->controls)
        if (control->widget && (control->widget == widget || control->widget->isAncestorOf(widget)))
            return control->id;
    return 0;
}

// Qt calls the main key Return and the keypad's key Enter. Down leaves the switch for the last
// return, so every path gives a key.
Qt::Key QtKey(Key key) {
    switch (key) {
    case Key::Enter:
        return Qt::Key_Return;
    case Key::KeypadEnter:
        return Qt::Key_Enter;
    case Key::Escape:
        return Qt::Key_Escape;
    case Key::Tab:
        return Qt::Key_Tab;
    case Key::Down:
        break;
    }
    return Qt::Key_Down;
}

// The bytes are read as UTF-8 whatever the locale, so names such as 固件.bin keep their characters.
std::filesystem::path Path(const std::string &utf8) {
    return std::filesystem::u8path(utf8);
}

} // namespace

bool PumpUntil(const std::function<bool()> &done, int limit_ms) {
    return qz_test::PollUntil(done, std::chrono::milliseconds(limit_ms));
}

void Drain() {
    qz_test::DrainEvents();
}

// An id without a control gives a null, which fails each cast and ends as Other.
Kind KindOf(const CWnd &dialog, int id) {
    QWidget *control = ControlOf(dialog, id);
    if (qobject_cast<QGroupBox *>(control))
        return Kind::GroupBox;
    if (qobject_cast<QAbstractButton *>(control))
        return Kind::Button;
    if (qobject_cast<QComboBox *>(control))
        return Kind::List;
    if (qobject_cast<QPlainTextEdit *>(control))
        return Kind::MultiLineEdit;
    if (qobject_cast<QLineEdit *>(control))
        return Kind::Edit;
    return Kind::Other;
}

Box PlaceOf(const CWnd &dialog, int id) {
    const QWidget *control = ControlOf(dialog, id);
    if (!control)
        return {};
    // Relative to the parent widget, without a window frame, so for a direct child of the dialog
    // these are client coordinates.
    const QRect place = control->geometry();
    return {place.x(), place.y(), place.width(), place.height()};
}

Box ClientOf(const CWnd &dialog) {
    const QWidget *window = WindowOf(dialog);
    return window ? Box{0, 0, window->width(), window->height()} : Box{};
}

// The system's dialog base units of the dialog's font: the average width of the 52 letters
// and the font's height.
Box DialogUnitsToPixels(const CWnd &dialog, const Box &units) {
    const QFontMetrics metrics(WindowOf(dialog)->font());
    // Dividing by 26 gives twice the average width, and adding 1 before halving rounds it to the
    // nearest pixel. Letters 364 pixels wide in all give 364 / 26 = 14, then (14 + 1) / 2 = 7.
    const int base_x =
        (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 +
         1) /
        2;
    const int base_y = metrics.height();
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height; adding 2 and 4 rounds to nearest. With a base width of 7, 50 units are (350 + 2) / 4
    // = 88 pixels; with a base height of 15, 14 units are (210 + 4) / 8 = 26.
    const auto x = [&](int u) { return (u * base_x + 2) / 4; };
    const auto y = [&](int u) { return (u * base_y + 4) / 8; };
    return {x(units.left), y(units.top), x(units.width), y(units.height)};
}

int ControlAt(const CWnd &dialog, int x, int y) {
    QWidget *window = WindowOf(dialog);
    // childAt finds visible children only, so a hidden control does not hide the one under it, and
    // bare dialog background gives 0.
    return IdOf(dialog, window ? window->childAt(x, y) : nullptr);
}

int FocusedControl(const CWnd &dialog) {
    // The focus is the application's, not the dialog's: when it lies in another window no control
    // matches and the result is 0.
    return IdOf(dialog, QApplication::focusWidget());
}

void Click(CWnd &dialog, int id) {
    // click() does nothing on a disabled button, as a user's click would, and it needs no
    // position. An id that is no button is ignored.
    if (auto *button = qobject_cast<QAbstractButton *>(ControlOf(dialog, id)))
        button->click();
}

// Through the window system's window, so Qt itself finds the widget under the point.
void ClickAt(CWnd &dialog, int x, int y) {
    QTest::mouseClick(WindowOf(dialog)->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(x, y));
    Drain();
}

void Press(CWnd &dialog, int focus_id, Key key) {
    // With focus_id 0 the focus stays where it is and the key goes there, or to the dialog's
    // window when nothing has the focus. Any other value must be the id of an existing control.
    QWidget *target = QApplication::focusWidget();
    if (focus_id != 0) {
        QWidget *control = ControlOf(dialog, focus_id);
        control->setFocus(Qt::TabFocusReason);
        target = KeyTarget(control);
    }
    QTest::keyClick(target ? target : WindowOf(dialog), QtKey(key));
}

void TypeInto(CWnd &dialog, int list_id, const std::string &text) {
    auto *combo = qobject_cast<QComboBox *>(ControlOf(dialog, list_id));
    if (!combo || !combo->lineEdit())
        return;
    combo->setFocus(Qt::TabFocusReason);
    // Selected text is replaced by the first key, so the field ends up holding only the new text.
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QString::fromStdString(text));
}

void TypeAtEnd(CWnd &dialog, int id, const std::string &text) {
    QWidget *control = KeyTarget(ControlOf(dialog, id));
    control->setFocus(Qt::TabFocusReason);
    // The cursor moves after the focus is set, because a line edit reached by Tab selects its text
    // and the first key would then replace it. The argument false moves without selecting.
    if (auto *edit = qobject_cast<QPlainTextEdit *>(control))
        edit->moveCursor(QTextCursor::End);
    else if (auto *line = qobject_cast<QLineEdit *>(control))
        line->end(false);
    QTest::keyClicks(control, QString::fromStdString(text));
}

void DropDown(CWnd &dialog, int list_id) {
    if (auto *combo = qobject_cast<QComboBox *>(ControlOf(dialog, list_id))) {
        // Opened for what the opening sets off, then closed at once so that no popup stays to take
        // the input of later steps.
        combo->showPopup();
        combo->hidePopup();
    }
}

void CloseBox(CWnd &dialog) {
    // close() sends the window a close event, the same way the user's close box does, so the
    // dialog may answer it in its own way.
    WindowOf(dialog)->close();
}

bool ActivateElsewhere() {
    // One other window for the whole run, made on first use.
    static QWidget *const elsewhere = new QWidget;
    // The window stays shown after the return, and Activate has to take the activation back from
    // it.
    elsewhere->show();
    elsewhere->activateWindow();
    return qz_test::PollUntil([] { return elsewhere->isActiveWindow(); });
}

bool Activate(CWnd &dialog) {
    QWidget *window = WindowOf(dialog);
    window->activateWindow();
    // Activation is granted by the window system and reported through events, so it is awaited
    // rather than read straight after the request.
    return qz_test::PollUntil([window] { return window->isActiveWindow(); });
}

bool DropFiles(CWnd &dialog, const std::vector<std::string> &paths, int over_id) {
    QWidget *window = WindowOf(dialog);
    // An over_id of 0 drops on the dialog's own surface.
    QWidget *over = over_id ? ControlOf(dialog, over_id) : window;
    return qz_test::DragAndDrop(window, over, qz_test::LocalFiles(paths));
}

std::string NewTempFolder(const std::string &prefix) {
    const std::string folder = qz_test::NewTempFolder(prefix);
    // The closing slash lets callers append a file name directly. An empty result stays empty as
    // the sign of failure; with a slash added it would name the root folder.
    return folder.empty() ? folder : folder + "/";
}

bool WriteFile(const std::string &path, const std::string &bytes) {
    // An existing file is replaced. If the open fails, the stream stays in its failed state
    // through the write, and the result is false.
    std::ofstream file(Path(path), std::ios::binary);
    file << bytes;
    return file.good();
}

bool MakeFolder(const std::string &path) {
    std::error_code error;
    // Makes one level only, so the parent must exist. A folder that is already there gives false,
    // and the error argument keeps failures from throwing.
    return std::filesystem::create_directory(Path(path), error);
}

void RemoveFolder(const std::string &path) {
    std::error_code error;
    // A folder that is already gone is no error, and other failures are dropped, so clean-up
    // cannot throw.
    std::filesystem::remove_all(Path(path), error);
}

} // namespace dialog_test

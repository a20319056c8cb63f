// The top-level widget of a dialog. It turns what Qt delivers (keys, the close box, paint
// requests, posted messages) into the messages the dialog's message map handles, and keeps
// the keyboard as a classic dialog has it: Enter runs the default button (or the push
// button that has the focus), Esc cancels, and neither reaches the control.
#pragma once

#include "platform/framework/qt/afx_qt.h"

#include <QDialog>
#include <QEvent>

class AfxPostedMessageEvent : public QEvent {
public:
    AfxPostedMessageEvent(HWND target, UINT message, WPARAM wparam, LPARAM lparam);
    static QEvent::Type EventType();

    HWND target;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

class AfxDialogWidget : public QDialog {
public:
    AfxDialogWidget(CWndImpl *impl, QWidget *parent);
    // The dialog is being destroyed: from now on nothing is passed on to it.
    void ForgetWindow() { m_impl = nullptr; }
    // Routes the keys of every control in the dialog through KeyPressed.
    void WatchControls();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Files dragged from a file manager are taken when the dialog accepts files.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Qt's own ways of ending a dialog all go through the dialog's IDOK and IDCANCEL.
    void accept() override;
    void reject() override;

private:
    // True when the key was a dialog key and has been handled as one.
    bool KeyPressed(QKeyEvent *event, QWidget *focus);
    void Command(int id);
    int DefaultButtonId() const;

    CWndImpl *m_impl;
};

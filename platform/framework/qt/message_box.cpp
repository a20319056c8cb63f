// Message boxes owned by a window. A hook answers them instead (tests, scripted runs), so
// that nothing waits for a user who is not there.
#include "platform/framework/qt/afx_qt.h"

#include <QApplication>
#include <QMessageBox>

namespace {

AfxMessageBoxHook MessageBoxHook;

QMessageBox::Icon IconOf(UINT type) {
    switch (type & 0xF0u) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int ShowMessageBox(QWidget *owner, const char *text, const char *caption, UINT type) {
    if (MessageBoxHook)
        return MessageBoxHook(text ? text : "", caption ? caption : "", type);
    // Lines end in "\r\n" in the program's texts; Qt breaks lines at "\n" alone.
    const QString body = AfxToQt(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(IconOf(type), AfxToQt(caption), body, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return IDOK;
}

const char *ApplicationCaption() {
    const char *name = AfxFindVersionString("ProductName");
    return name ? name : "";
}

} // namespace

void AfxSetMessageBoxHook(AfxMessageBoxHook hook) {
    MessageBoxHook = std::move(hook);
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    // Without a caption the box is titled "Error", as the system does.
    return ShowMessageBox(m_impl ? m_impl->widget.data() : nullptr, text,
                          caption ? caption : "Error", type);
}

int AfxMessageBox(LPCSTR text, UINT type) {
    CWnd *main = AfxGetMainWnd();
    QWidget *owner = main && main->impl() ? main->impl()->widget.data() : nullptr;
    return ShowMessageBox(owner, text, ApplicationCaption(), type);
}

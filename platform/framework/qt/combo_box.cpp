// Combo boxes: the list operations, with the classic behaviour where Qt's differs. Adding
// an item selects nothing and leaves the edit field alone; a sorted list keeps its items in
// text order; typing over the edit field leaves no item selected.
#include "platform/framework/qt/afx_qt.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

QComboBox *ComboOf(const CWndImpl *impl) {
    return impl && impl->kind == AfxControlKind::ComboBox
               ? static_cast<QComboBox *>(impl->widget.data())
               : nullptr;
}

QString EditText(QComboBox *combo) {
    return combo->isEditable() ? combo->lineEdit()->text() : QString();
}

// Where a sorted list puts a new text: before every item that does not sort ahead of it,
// comparing as text without regard to case (so "COM10" stands before "COM2"), and so ahead of
// an item that differs only in case, as the system's list puts it.
int SortedPosition(QComboBox *combo, const QString &text) {
    int position = combo->count();
    while (position > 0 &&
           QString::compare(combo->itemText(position - 1), text, Qt::CaseInsensitive) >= 0)
        --position;
    return position;
}

int AddString(CWndImpl *impl, QComboBox *combo, const char *text) {
    const QString item = AfxToQt(text);
    const int position = impl->style & CBS_SORT ? SortedPosition(combo, item) : combo->count();
    const bool had_selection = combo->currentIndex() >= 0;
    const QString edit_text = EditText(combo);
    combo->insertItem(position, item);
    // Qt selects the first item put into an empty list; here nothing gets selected.
    if (!had_selection && combo->currentIndex() >= 0) {
        combo->setCurrentIndex(-1);
        if (combo->isEditable())
            combo->lineEdit()->setText(edit_text);
    }
    return position;
}

// The edit field keeps its text, as the system's list does, even when the selected item
// goes; Qt would move the selection to a neighbour and show that.
int DeleteString(QComboBox *combo, int index) {
    if (index < 0 || index >= combo->count())
        return CB_ERR;
    const QString edit_text = EditText(combo);
    const bool was_selected = combo->currentIndex() == index;
    combo->removeItem(index);
    if (was_selected)
        combo->setCurrentIndex(-1);
    if (combo->isEditable())
        combo->lineEdit()->setText(edit_text);
    return combo->count();
}

int FindStringExact(QComboBox *combo, int start, const char *text) {
    const QString wanted = AfxToQt(text);
    const int count = combo->count();
    // From the item after `start` to the end, then round from the top.
    for (int step = 1; step <= count; ++step) {
        const int index = start < 0 || start >= count ? step - 1 : (start + step) % count;
        if (QString::compare(combo->itemText(index), wanted, Qt::CaseInsensitive) == 0)
            return index;
    }
    return CB_ERR;
}

int SetCurSel(CWndImpl *impl, QComboBox *combo, int index) {
    impl->selection_typed_over = false;
    if (index < 0 || index >= combo->count()) {
        // Removing the selection also empties the edit field.
        combo->setCurrentIndex(-1);
        if (combo->isEditable())
            combo->lineEdit()->clear();
        return CB_ERR;
    }
    combo->setCurrentIndex(index);
    if (combo->isEditable())
        combo->lineEdit()->setText(combo->itemText(index));
    return index;
}

} // namespace

LRESULT AfxComboBoxProc(CWndImpl *impl, UINT message, WPARAM wparam, LPARAM lparam, bool *handled) {
    QComboBox *combo = ComboOf(impl);
    *handled = combo != nullptr;
    if (!combo)
        return 0;
    const int index = static_cast<int>(static_cast<intptr_t>(wparam));
    switch (message) {
    case CB_GETCOUNT:
        return combo->count();
    case CB_GETCURSEL:
        return impl->selection_typed_over || combo->currentIndex() < 0 ? CB_ERR
                                                                       : combo->currentIndex();
    case CB_SETCURSEL:
        return SetCurSel(impl, combo, index);
    case CB_ADDSTRING:
        return AddString(impl, combo, reinterpret_cast<const char *>(lparam));
    case CB_DELETESTRING:
        return DeleteString(combo, index);
    case CB_FINDSTRINGEXACT:
        return FindStringExact(combo, index, reinterpret_cast<const char *>(lparam));
    case CB_RESETCONTENT:
        combo->clear();
        if (combo->isEditable())
            combo->lineEdit()->clear();
        impl->selection_typed_over = false;
        return 0;
    case CB_GETLBTEXTLEN:
        if (index < 0 || index >= combo->count())
            return CB_ERR;
        return combo->itemText(index).toUtf8().size();
    case CB_GETLBTEXT: {
        if (index < 0 || index >= combo->count())
            return CB_ERR;
        const QByteArray text = combo->itemText(index).toUtf8();
        if (auto *out = reinterpret_cast<char *>(lparam)) {
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = '\0';
        }
        return text.size();
    }
    default:
        *handled = false;
        return 0;
    }
}

int CComboBox::AddString(LPCSTR text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::GetCurSel() const {
    bool handled = false;
    return m_impl ? static_cast<int>(AfxComboBoxProc(m_impl, CB_GETCURSEL, 0, 0, &handled))
                  : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index), 0));
}

int CComboBox::DeleteString(UINT index) {
    return static_cast<int>(SendMessage(CB_DELETESTRING, index, 0));
}

int CComboBox::FindStringExact(int start, LPCSTR text) const {
    bool handled = false;
    return m_impl ? static_cast<int>(AfxComboBoxProc(m_impl, CB_FINDSTRINGEXACT,
                                                     static_cast<WPARAM>(start),
                                                     reinterpret_cast<LPARAM>(text), &handled))
                  : CB_ERR;
}

void CComboBox::ResetContent() {
    SendMessage(CB_RESETCONTENT);
}

int CComboBox::GetCount() const {
    bool handled = false;
    return m_impl ? static_cast<int>(AfxComboBoxProc(m_impl, CB_GETCOUNT, 0, 0, &handled)) : CB_ERR;
}

int CComboBox::GetLBText(int index, CString &text) const {
    QComboBox *combo = ComboOf(m_impl);
    if (!combo || index < 0 || index >= combo->count())
        return CB_ERR;
    text = combo->itemText(index).toStdString();
    return text.GetLength();
}

BOOL CComboBox::SetItemToolTip(int index, LPCSTR text) {
    QComboBox *combo = ComboOf(m_impl);
    if (!combo || index < 0 || index >= combo->count())
        return FALSE;
    combo->setItemData(index, AfxToQt(text), Qt::ToolTipRole);
    return TRUE;
}

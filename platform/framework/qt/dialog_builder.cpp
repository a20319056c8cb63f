/*
 * Turns a dialog template into live Qt widgets. For each template item, AfxBuildDialog makes a
 * CWndImpl record, and MakeControl picks the widget and writes the record's kind; that kind then
 * decides focus, placement, stacking and the wrapper class. Button clicks and combo box drop-downs
 * travel the other way, as WM_COMMAND messages sent to the dialog through its handle. Tab order,
 * initial list items and the key filter follow the loop because they work on the finished set of
 * controls.
 */
#include "platform/framework/qt/dialog_builder.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Packs the control id into the low 16 bits and the notification code above them: id 1001 (0x3E9)
// with code 7 gives 0x703E9. The mask keeps a negative id from spilling into the code; -1 becomes
// 0xFFFF.
WPARAM CommandParam(int id, UINT code = BN_CLICKED) {
    return static_cast<WPARAM>(static_cast<UINT>(id) & 0xFFFFu) | (static_cast<WPARAM>(code) << 16);
}

// A combo box that tells its dialog when its list is about to drop down (CBN_DROPDOWN), so the
// dialog may fill the list before the user sees it.
class DropDownNotifyingCombo : public QComboBox {
public:
    DropDownNotifyingCombo(CWndImpl *control, HWND dialog, QWidget *parent)
        : QComboBox(parent), control_(control), dialog_(dialog) {}

    // The message goes out before the base class opens the list. In the other order the user would
    // see the list as it was before the handler filled it.
    void showPopup() override {
        AfxSendMessage(AfxImplFromHandle(dialog_), WM_COMMAND,
                       CommandParam(control_->id, CBN_DROPDOWN),
                       reinterpret_cast<LPARAM>(AfxHandleOf(control_)));
        QComboBox::showPopup();
    }

private:
    // Not owned. The record is held by the dialog's control list, and the dialog is looked up from
    // its handle at each popup.
    CWndImpl *control_;
    HWND dialog_;
};

QWidget *MakeButton(CWndImpl *control, const AfxDialogItem &item, HWND dialog, QWidget *parent) {
    // The button type is a number held in the masked bits, not a set of flags, so it is compared
    // whole.
    if ((item.style & BS_TYPEMASK) == BS_GROUPBOX) {
        control->kind = AfxControlKind::GroupBox;
        auto *box = new QGroupBox(AfxToQt(item.text), parent);
        // A group box only frames the controls that lie over it: it takes no clicks and
        // no focus, and stays below them.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        return box;
    }
    control->kind = AfxControlKind::PushButton;
    auto *button = new QPushButton(AfxToQt(item.text), parent);
    // Enter is the dialog's business, not Qt's.
    button->setAutoDefault(false);
    // This gives the button Qt's default state; which button Enter runs is decided in
    // AfxDialogWidget from the style bits.
    button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    const int id = item.id;
    // The handle and id are captured by value, so the click needs neither the template item nor a
    // pointer to the dialog's record.
    QObject::connect(button, &QPushButton::clicked, [dialog, id] {
        AfxSendMessage(AfxImplFromHandle(dialog), WM_COMMAND, CommandParam(id), 0);
    });
    return button;
}

QWidget *MakeEdit(CWndImpl *control, const AfxDialogItem &item, QWidget *parent) {
    if (!(item.style & ES_MULTILINE)) {
        control->kind = AfxControlKind::Edit;
        auto *edit = new QLineEdit(AfxToQt(item.text), parent);
        edit->setFrame(item.style & WS_BORDER);
        edit->setReadOnly(item.style & ES_READONLY);
        return edit;
    }
    control->kind = AfxControlKind::MultiLineEdit;
    auto *edit = new QPlainTextEdit(parent);
    edit->setPlainText(AfxToQt(item.text));
    edit->setReadOnly(item.style & ES_READONLY);
    // Tab moves between the dialog's controls; it is not typed into the text.
    edit->setTabChangesFocus(true);
    // The styles fix each scroll bar as always shown or always hidden; Qt's default of showing it
    // when needed is not used.
    edit->setVerticalScrollBarPolicy(item.style & WS_VSCROLL ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(item.style & WS_HSCROLL ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAlwaysOff);
    // Either horizontal scrolling style turns wrapping off. With ES_AUTOHSCROLL alone, long lines
    // run past the edge and no bar is shown.
    edit->setLineWrapMode(item.style & (WS_HSCROLL | ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap
                                                                     : QPlainTextEdit::WidgetWidth);
    if (!(item.style & WS_BORDER))
        edit->setFrameShape(QFrame::NoFrame);
    return edit;
}

QWidget *MakeComboBox(CWndImpl *control, const AfxDialogItem &item, HWND dialog, QWidget *parent) {
    control->kind = AfxControlKind::ComboBox;
    auto *combo = new DropDownNotifyingCombo(control, dialog, parent);
    // In Win32 numbering the simple, drop-down and drop-down-list types are 1, 2 and 3, so testing
    // single bits would take a list-only box for an editable one.
    const DWORD type = item.style & CBS_TYPEMASK;
    if (type == CBS_DROPDOWN || type == CBS_SIMPLE) {
        combo->setEditable(true);
        // Typed text is neither added to the list nor completed from it.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        // lineEdit() is null until setEditable(true) has run. textEdited fires for the user's
        // typing but not for text set by the program, so only typing sets the flag.
        QObject::connect(combo->lineEdit(), &QLineEdit::textEdited,
                         [control] { control->selection_typed_over = true; });
    }
    // activated also fires when the user picks the item that is already current, so choosing it
    // again after typing still clears the flag.
    QObject::connect(combo, qOverload<int>(&QComboBox::activated),
                     [control] { control->selection_typed_over = false; });
    return combo;
}

// Besides returning the widget, this sets control->kind, which the caller reads right afterwards.
// A class without a case of its own ends up as a label.
QWidget *MakeControl(CWndImpl *control, const AfxDialogItem &item, HWND dialog, QWidget *parent) {
    switch (item.control_class) {
    case AfxControlClass::Button:
        return MakeButton(control, item, dialog, parent);
    case AfxControlClass::Edit:
        return MakeEdit(control, item, parent);
    case AfxControlClass::ComboBox:
        return MakeComboBox(control, item, dialog, parent);
    case AfxControlClass::Static:
        break;
    }
    control->kind = AfxControlKind::Static;
    return new QLabel(AfxToQt(item.text), parent);
}

// The caller stores the new object in impl->wrappers and attaches it to the record. Kinds without
// a class of their own, such as Static, get a plain CWnd.
CWnd *MakeWrapper(AfxControlKind kind) {
    switch (kind) {
    case AfxControlKind::ComboBox:
        return new CComboBox;
    case AfxControlKind::Edit:
    case AfxControlKind::MultiLineEdit:
        return new CEdit;
    case AfxControlKind::PushButton:
    case AfxControlKind::GroupBox:
        return new CButton;
    default:
        return new CWnd;
    }
}

void PlaceControl(QWidget *widget, const AfxDialogItem &item, const AfxDialogUnits &units,
                  AfxControlKind kind) {
    const int x = units.ToPixelsX(item.x), y = units.ToPixelsY(item.y);
    const int width = units.ToPixelsX(item.cx), height = units.ToPixelsY(item.cy);
    if (kind != AfxControlKind::ComboBox) {
        widget->setGeometry(x, y, width, height);
        return;
    }
    // A combo box's template height includes its open list: the closed box keeps its
    // natural height, and the list shows as many items as fit in the rest.
    auto *combo = static_cast<QComboBox *>(widget);
    // The size hint follows the font inherited from the dialog, so the dialog's font must be set
    // before its controls are made.
    const int closed = combo->sizeHint().height();
    combo->setGeometry(x, y, width, closed);
    // Row height is estimated from the font; the lower bound of 1 keeps the division below valid.
    const int item_height = std::max(1, combo->fontMetrics().height() + 2);
    // With a template height of 100, a closed box of 24 and rows of 18, 76 / 18 gives 4 visible
    // items. A template height below the closed height still gives 1.
    combo->setMaxVisibleItems(std::max(1, (height - closed) / item_height));
}

// CustomizeWindowHint switches off Qt's default decorations, so the window gets just those the
// style asks for.
Qt::WindowFlags FlagsOf(DWORD style) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    // WS_CAPTION combines two style bits, one of them WS_BORDER, so both must be present; a mere
    // border must not bring a title bar.
    if ((style & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// Links each focusable control to the one before it. Group boxes are skipped through their NoFocus
// policy, so the policies must be final before this runs.
void SetTabOrder(const CWndImpl *impl) {
    QWidget *previous = nullptr;
    for (const auto &control : impl->controls) {
        QWidget *widget = control->widget;
        if (!widget || widget->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

// Items go in through the CB_ADDSTRING handler. An entry whose id matches no combo box is dropped.
void AddInitialItems(CWndImpl *impl, const AfxDialogTemplate &dialog_template) {
    for (size_t i = 0; i < dialog_template.init_item_count; ++i) {
        const AfxDialogInitItem &init = dialog_template.init_items[i];
        for (const auto &control : impl->controls)
            if (control->id == init.id && control->kind == AfxControlKind::ComboBox) {
                bool handled = false;
                AfxComboBoxProc(control.get(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(init.text),
                                &handled);
            }
    }
}

} // namespace

AfxDialogWidget *AfxBuildDialog(CWndImpl *impl, const AfxDialogTemplate &dialog_template,
                                QWidget *parent) {
    auto *widget = new AfxDialogWidget(impl, parent);
    impl->widget = widget;
    impl->kind = AfxControlKind::Dialog;
    impl->style = dialog_template.style;
    widget->setWindowFlags(FlagsOf(dialog_template.style));
    widget->setWindowTitle(AfxToQt(dialog_template.caption));
    const QFont font = AfxDialogFont(dialog_template.font_face, dialog_template.point_size,
                                     dialog_template.weight, dialog_template.italic);
    widget->setFont(font);
    // With base_x 7 and base_y 16, an item at (10, 14) lands at pixel ((70 + 2) / 4, (224 + 4) /
    // 8) = (18, 28).
    const AfxDialogUnits units = AfxDialogUnitsOf(font);
    widget->setFixedSize(units.ToPixelsX(dialog_template.cx), units.ToPixelsY(dialog_template.cy));

    const HWND dialog = AfxHandleOf(impl);
    for (size_t i = 0; i < dialog_template.item_count; ++i) {
        const AfxDialogItem &item = dialog_template.items[i];
        // The record lives on the heap because signal handlers and combo boxes keep its raw
        // address, which stays the same when ownership moves into impl->controls.
        auto control = std::make_unique<CWndImpl>();
        control->id = item.id;
        control->style = item.style;
        control->dialog = impl->dialog;
        QWidget *child = MakeControl(control.get(), item, dialog, widget);
        control->widget = child;
        // Group boxes keep the NoFocus set in MakeButton. Other controls without WS_TABSTOP can
        // still be focused by a click, but Tab passes them by.
        if (control->kind != AfxControlKind::GroupBox)
            child->setFocusPolicy(item.style & WS_TABSTOP ? Qt::StrongFocus : Qt::ClickFocus);
        PlaceControl(child, item, units, control->kind);
        child->setHidden(!(item.style & WS_VISIBLE));
        child->setEnabled(!(item.style & WS_DISABLED));
        if (control->kind == AfxControlKind::GroupBox)
            child->lower();
        AfxRememberHandle(control.get());
        // The wrapper is attached before the push_back below, since the move leaves the local
        // pointer empty.
        impl->wrappers.emplace_back(MakeWrapper(control->kind));
        impl->wrappers.back()->attach(control.get());
        impl->controls.push_back(std::move(control));
    }
    SetTabOrder(impl);
    AddInitialItems(impl, dialog_template);
    // The event filter is installed on the children that exist at this moment, so this must come
    // after the last control is made.
    widget->WatchControls();
    return widget;
}

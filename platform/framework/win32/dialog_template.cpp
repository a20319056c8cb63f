// Dialog templates in memory, from the module's tables: the layout the resource compiler
// writes, so that the system's dialog manager builds, lays out and runs the window.
#include "platform/framework/win32/afx_win32.h"
#include "platform/win32/utf16.h"

namespace {

// The system's predefined window classes, by atom.
WORD ClassAtom(AfxControlClass control_class) {
    switch (control_class) {
    case AfxControlClass::Button:
        return 0x0080;
    case AfxControlClass::Edit:
        return 0x0081;
    case AfxControlClass::Static:
        return 0x0082;
    case AfxControlClass::ComboBox:
        return 0x0085;
    }
    return 0x0082;
}

class TemplateWriter {
public:
    void Word(WORD value) { words_.push_back(value); }
    void Dword(DWORD value) {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Short(short value) { Word(static_cast<WORD>(value)); }
    void Text(const char *utf8) {
        for (wchar_t c : Utf16(utf8))
            Word(static_cast<WORD>(c));
        Word(0);
    }
    void AlignToDword() {
        if (words_.size() % 2)
            Word(0);
    }
    std::vector<DWORD> Take() {
        AlignToDword();
        std::vector<DWORD> out(words_.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = MAKELONG(words_[2 * i], words_[2 * i + 1]);
        return out;
    }

private:
    std::vector<WORD> words_;
};

void WriteItem(TemplateWriter &out, const AfxDialogItem &item) {
    out.AlignToDword();
    // Controls are children of the dialog; the resource compiler adds WS_CHILD the same way.
    out.Dword(item.style | WS_CHILD);
    out.Dword(item.ex_style);
    out.Short(item.x);
    out.Short(item.y);
    out.Short(item.cx);
    out.Short(item.cy);
    out.Word(static_cast<WORD>(item.id));
    out.Word(0xFFFF);
    out.Word(ClassAtom(item.control_class));
    out.Text(item.text ? item.text : "");
    out.Word(0); // no creation data
}

} // namespace

std::vector<DWORD> AfxBuildDialogTemplate(const AfxDialogTemplate &t) {
    TemplateWriter out;
    // The window opens centred on the screen, as over Qt.
    const DWORD style = t.style | DS_CENTER | (t.font_face ? DS_SETFONT : 0);
    out.Dword(style);
    out.Dword(t.ex_style);
    out.Word(static_cast<WORD>(t.item_count));
    out.Short(t.x);
    out.Short(t.y);
    out.Short(t.cx);
    out.Short(t.cy);
    out.Word(0); // no menu
    out.Word(0); // the dialog class
    out.Text(t.caption);
    if (style & DS_SETFONT) {
        out.Word(static_cast<WORD>(t.point_size > 0 ? t.point_size : 9));
        out.Text(t.font_face);
    }
    for (size_t i = 0; i < t.item_count; ++i)
        WriteItem(out, t.items[i]);
    return out.Take();
}

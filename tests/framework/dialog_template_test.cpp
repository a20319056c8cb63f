// A dialog built from its template on every back end: each control a real control of its kind
// with its text and visibility, each where its dialog units say in the dialog's font, and the
// caption the template gives.
#include "tests/framework/dialog_driver.h"
#include "tests/framework/shared_dialog.h"
#include "tests/framework/test_dialog.h"

#include "platform/framework/afx_resources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace dialog_test;

// The dialog as its template made it: no test here changes it.
class TemplateTest : public SharedDialogTest<TestDialog, Changes::Nothing> {};

// Compares a dialog built from its template with two descriptions of it. The table of rows gives
// the expected kind, text and visibility of the controls, while positions and sizes come from the
// template itself, converted from dialog units by the back end. The remaining tests read the
// caption and the lists' initial items. Since the fixture declares that nothing is changed, a test
// added here must leave the dialog as it found it.
struct ControlRow {
    const char *name;
    int id;
    Kind kind;
    const char *text;
    bool visible;
};

// The group box is looked up by the id -1 like the other rows, so GetDlgItem has to find it under
// that id.
const ControlRow Controls[] = {
    {"sorted_list", ID_SORTED_LIST, Kind::List, "", true},
    {"default_button", IDOK, Kind::Button, "确定", true},
    {"hidden_button", ID_HIDDEN_BUTTON, Kind::Button, "hidden", false},
    {"multi_line_edit", ID_TEXT, Kind::MultiLineEdit, "", true},
    {"group_box", -1, Kind::GroupBox, "端口：", true},
    {"plain_list", ID_PLAIN_LIST, Kind::List, "", true},
    {"recorded_button", ID_RECORDED_BUTTON, Kind::Button, "record", true},
    {"unmapped_button", ID_UNMAPPED_BUTTON, Kind::Button, "unmapped", true},
};

TEST_F(TemplateTest, EachControlIsARealControlOfItsKindWithItsTemplateText) {
    for (const ControlRow &row : Controls) {
        SCOPED_TRACE(row.name);
        CWnd *control = dialog_.GetDlgItem(row.id);
        // The pointer is used straight away, so a missing control must end the test here.
        ASSERT_NE(control, nullptr);
        ASSERT_NE(control->GetSafeHwnd(), nullptr);
        EXPECT_EQ(KindOf(dialog_, row.id), row.kind);
        EXPECT_EQ(TextOf(*control), row.text);
        // IsWindowVisible returns a BOOL; comparing it with FALSE gives a bool to match the row.
        EXPECT_EQ(control->IsWindowVisible() != FALSE, row.visible);
        // Holds for the hidden button too: being hidden does not disable a control.
        EXPECT_TRUE(control->IsWindowEnabled());
        EXPECT_EQ(control->GetDlgCtrlID(), row.id);
    }
}

TEST_F(TemplateTest, ControlsSitWhereTheirDialogUnitsSayInTheDialogFont) {
    const AfxDialogTemplate *t = AfxFindDialogTemplate(TEST_DIALOG_ID);
    ASSERT_NE(t, nullptr);
    const Box client = ClientOf(dialog_);
    // A box at the origin with the template's width and height converts to the client size, which
    // excludes caption and borders.
    const Box size = DialogUnitsToPixels(dialog_, {0, 0, int(t->cx), int(t->cy)});
    EXPECT_EQ(client.width, size.width);
    EXPECT_EQ(client.height, size.height);
    for (size_t i = 0; i < t->item_count; ++i) {
        const AfxDialogItem &item = t->items[i];
        // Items with a negative id, such as the group box with -1, are passed over as well.
        if (item.id < 0 || item.control_class == AfxControlClass::ComboBox)
            continue; // a combo box's height is its closed height, not the template's
        SCOPED_TRACE(item.id);
        // Expected pixels are computed for this dialog's font, because fixed numbers would fit one
        // font and not another.
        const Box expected = DialogUnitsToPixels(dialog_, {item.x, item.y, item.cx, item.cy});
        const Box actual = PlaceOf(dialog_, item.id);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.width, expected.width);
        EXPECT_EQ(actual.height, expected.height);
    }
}

TEST_F(TemplateTest, TheCaptionComesFromTheTemplate) {
    EXPECT_EQ(TextOf(dialog_), "测试对话框");
}

TEST_F(TemplateTest, TheTemplatesItemsArriveInTheirListsUnselected) {
    const CComboBox &sorted = *static_cast<CComboBox *>(dialog_.GetDlgItem(ID_SORTED_LIST));
    const CComboBox &plain = *static_cast<CComboBox *>(dialog_.GetDlgItem(ID_PLAIN_LIST));
    EXPECT_EQ(ItemsOf(sorted), (std::vector<std::string>{"a", "b"}))
        << "sorted, though given second";
    // Sorting would have put "x" first, so this order shows that the plain list leaves its items
    // alone.
    EXPECT_EQ(ItemsOf(plain), (std::vector<std::string>{"y", "x"})) << "as given";
    EXPECT_EQ(sorted.GetCurSel(), CB_ERR);
    EXPECT_EQ(plain.GetCurSel(), CB_ERR);
    EXPECT_EQ(TextOf(sorted), "");
    EXPECT_EQ(TextOf(plain), "");
}

} // namespace

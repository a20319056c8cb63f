// What only the Windows back end does with a dialog: the system's dialog font object carries
// the template's face, and a list item cannot carry a tooltip of its own.
#include "tests/framework/shared_dialog.h"
#include "tests/framework/test_dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Win32DialogTest : public SharedDialogTest<TestDialog, Changes::Nothing> {};

TEST_F(Win32DialogTest, TheDialogsFontIsTheTemplatesFace) {
    const auto font =
        reinterpret_cast<HFONT>(SendMessageW(dialog_.GetSafeHwnd(), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW face = {};
    ASSERT_NE(GetObjectW(font, sizeof face, &face), 0);
    EXPECT_EQ(std::wstring(face.lfFaceName), L"宋体");
}

// The system's list has no tooltip per item: reported as not done.
TEST_F(Win32DialogTest, AnItemsTooltipIsReportedAsNotDone) {
    CComboBox &sorted = *static_cast<CComboBox *>(dialog_.GetDlgItem(ID_SORTED_LIST));
    EXPECT_FALSE(sorted.SetItemToolTip(1, "COM7"));
}

} // namespace

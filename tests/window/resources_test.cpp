// The module's resources outside the dialog: the version information, menu 132, icon 128
// and the manifest kept for a Windows build.
#include "app/ComDlgDlg.h"
#include "platform/framework/afx_resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// These tests look resources up by id or name in the registered tables and compare them with
// literal values, while the manifest is read as text from the source tree. The lookups depend on a
// CComDlgDlg built first in the same test, because that is what gets the resources registered; the
// manifest test needs no window.
TEST(ResourcesTest, TheVersionInformationNamesTheProduct) {
    CComDlgDlg window; // its module registers the resources
    const AfxVersionInfo *version = AfxFindVersionInfo();
    ASSERT_NE(version, nullptr);
    const struct {
        const char *key;
        const char *value;
    } rows[] = {
        {"FileDescription", "QZ-Firmware upgrade"}, {"FileVersion", "2.0.0.4"},
        {"InternalName", "QZ-Firmware upgrade"},    {"OriginalFilename", "QZ-Firmware upgrade"},
        {"ProductName", "QZ-Firmware upgrade"},     {"ProductVersion", "2.0.0.4"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        ASSERT_NE(AfxFindVersionString(row.key), nullptr);
        EXPECT_STREQ(AfxFindVersionString(row.key), row.value);
    }
    // The loop proves that each listed string exists; the equal count proves that there is no
    // further one.
    EXPECT_EQ(version->string_count, sizeof rows / sizeof rows[0]);
    // The key is the two numbers below in hexadecimal: language 0804, then code page 04b0, which
    // is 1200.
    EXPECT_STREQ(version->string_block_key, "080404b0");
    EXPECT_EQ(version->translation_language, 0x0804);
    EXPECT_EQ(version->translation_code_page, 1200);
    const WORD expected_version[4] = {2, 0, 0, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(version->file_version[i], expected_version[i]);
        EXPECT_EQ(version->product_version[i], expected_version[i]);
    }
    EXPECT_EQ(version->file_type, VFT_APP);
    EXPECT_EQ(version->file_os, VOS__WINDOWS32);
    EXPECT_EQ(version->file_flags, 0u);
}

TEST(ResourcesTest, MenuHoldsTheAboutCommand) {
    CComDlgDlg window;
    const AfxMenuResource *menu = AfxFindMenu(IDR_MENU_ABOUT);
    ASSERT_NE(menu, nullptr);
    // The counts are asserted before items are indexed, so a missing entry ends the test instead
    // of reading past the array.
    ASSERT_EQ(menu->item_count, 1u);
    EXPECT_STREQ(menu->items[0].text, "关于");
    ASSERT_EQ(menu->items[0].popup_item_count, 1u);
    EXPECT_STREQ(menu->items[0].popup_items[0].text, "关于我们");
    EXPECT_EQ(menu->items[0].popup_items[0].command, static_cast<UINT>(ID_ABOUT_US));
}

TEST(ResourcesTest, TheIconIsA48PixelPictureWithAnOutline) {
    CComDlgDlg window;
    const AfxIconResource *icon = AfxFindIcon(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 48);
    EXPECT_EQ(icon->height, 48);
    // Its corners are see-through and its middle is opaque.
    EXPECT_EQ(icon->argb[0] >> 24, 0u);
    // Pixels lie row by row with alpha in the top byte: index 48 * 48 - 1 = 2303 is the bottom
    // right corner, and 24 * 48 + 24 = 1176 is row 24, column 24.
    EXPECT_EQ(icon->argb[48 * 48 - 1] >> 24, 0u);
    EXPECT_EQ(icon->argb[24 * 48 + 24] >> 24, 0xFFu);
}

TEST(ResourcesTest, TheManifestRunsAsTheUserAndIsDpiAware) {
    std::ifstream file(QZ_SOURCE_DIR "/res/qz-firmware-upgrade.manifest");
    ASSERT_TRUE(file.good());
    std::stringstream content;
    content << file.rdbuf();
    const std::string manifest = content.str();
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
    // Only the end of the element is matched, so attributes on its opening tag do not matter.
    EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
    EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
}

} // namespace

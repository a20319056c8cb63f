// What only the Windows back end does with files and texts: device names refused as files,
// the file dialog's filter, the UTF-16 crossing and the skin operations.
#include "platform/framework/afx.h"
#include "platform/framework/win32/afx_win32.h"
#include "platform/win32/utf16.h"
#include "platform/skin/skin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string TempFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return Utf8(folder);
}

class Win32FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = TempFolder() + "qz-ui-test-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryW(Utf16(folder).c_str(), nullptr);
    }
    void TearDown() override { RemoveDirectoryW(Utf16(folder).c_str()); }

    std::string folder;
};

struct RefusedRow {
    const char *name;
    std::string (*path)(const std::string &folder);
    DWORD error;
};

// Names that lead to a device, not a file, in any folder: never opened, since opening a
// device may already act on it.
const RefusedRow RefusedRows[] = {
    {"reserved_nul", [](const std::string &f) { return f + "NUL"; }, ERROR_ACCESS_DENIED},
    {"reserved_com_with_extension", [](const std::string &f) { return f + "com1.bin"; },
     ERROR_ACCESS_DENIED},
    {"device_namespace", [](const std::string &) { return std::string("\\\\.\\COM1"); },
     ERROR_ACCESS_DENIED},
};

class RefusedFileTest : public Win32FileTest, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(RefusedFileTest, IsNotOpenedAndSaysWhy) {
    CFile file;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(file.Open(GetParam().path(folder).c_str(), CFile::modeRead));
    EXPECT_EQ(GetLastError(), GetParam().error);
    EXPECT_FALSE(file.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Refused, RefusedFileTest, ::testing::ValuesIn(RefusedRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Win32FileFilter, TheProgramsListBecomesNulSeparated) {
    static const wchar_t list[] = L"二进制文件 (*.bin)\0*.bin\0所有文件 (*.*)\0*.*\0";
    const std::wstring expected(list, sizeof list / sizeof list[0]); // its own NUL the last
    EXPECT_EQ(AfxWin32FileFilter("二进制文件 (*.bin)|*.bin|所有文件 (*.*)|*.*||"), expected);
    // A list written without its closing bars still ends in two NULs.
    EXPECT_EQ(AfxWin32FileFilter("a|*.a"), std::wstring(L"a\0*.a\0\0", 7));
}

TEST(Win32Text, Utf8AndUtf16RoundTrip) {
    const char *const texts[] = {"", "COM1", "打开串口", "文件名：C:\\固件\\a.bin", "€ and 𝄞"};
    for (const char *text : texts)
        EXPECT_EQ(Utf8(Utf16(text)), text) << text;
    EXPECT_EQ(Utf16("宋体"), std::wstring(L"\x5B8B\x4F53"));
}

// The skin file is a Qt style sheet: the system's controls cannot show it, and no operation
// that would apply it claims to have done so.
TEST(Win32Skin, OperationsReportWhatTheyDid) {
    EXPECT_TRUE(SkinInitialize(GetModuleHandleW(nullptr), nullptr, nullptr, nullptr));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SkinLoadFile("Skins\\KromoBlue.smf"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(SkinSetWindowSkin(GetDesktopWindow(), "MainFrame"));
    EXPECT_FALSE(SkinSetDialogSkin("Dialog"));
}

} // namespace

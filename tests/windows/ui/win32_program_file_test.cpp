// The program file as Windows itself reads it, not the sources it was made from: the version
// information Explorer's Properties show, the icon beside its name, and the manifest that
// decides whether it asks for elevation and how it is scaled.
#include "platform/win32/utf16.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// build-win/qz-firmware-upgrade.exe, from build-win/tests/windows/ui/ where this program is.
std::wstring ProgramPath() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    for (int up = 0; up < 4; ++up)
        path.erase(path.find_last_of(L"\\/"));
    return path + L"\\qz-firmware-upgrade.exe";
}

class ProgramFile : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << Utf8(ProgramPath()) << ": error " << GetLastError();
    }
    void TearDown() override {
        if (module_)
            FreeLibrary(module_);
    }

    HMODULE module_ = nullptr;
};

TEST_F(ProgramFile, PropertiesShowItsNameAndVersionInChinese) {
    const std::wstring path = ProgramPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information";
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    struct Translation {
        WORD language;
        WORD code_page;
    } *translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void **>(&translation), &length));
    ASSERT_GE(length, sizeof(Translation));
    EXPECT_EQ(translation->language, 0x0804) << "not Chinese (Simplified, PRC)";
    EXPECT_EQ(translation->code_page, 1200) << "not Unicode";

    const struct {
        const wchar_t *key;
        const char *shown;
    } rows[] = {
        {L"FileDescription", "QZ-Firmware upgrade"}, {L"FileVersion", "2.0.0.4"},
        {L"InternalName", "QZ-Firmware upgrade"},    {L"OriginalFilename", "QZ-Firmware upgrade"},
        {L"ProductName", "QZ-Firmware upgrade"},     {L"ProductVersion", "2.0.0.4"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(Utf8(row.key));
        // Explorer looks the strings up under the language and code page the translation names.
        const std::wstring key = L"\\StringFileInfo\\080404b0\\" + std::wstring(row.key);
        wchar_t *text = nullptr;
        ASSERT_TRUE(
            VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void **>(&text), &length));
        EXPECT_EQ(Utf8(text), row.shown);
    }

    VS_FIXEDFILEINFO *fixed = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 2));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(4, 0));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "marked as a debug or test build";
}

// Drawn as Explorer draws it over a coloured background: the colour shows in the corners and
// not in the middle.
TEST_F(ProgramFile, ItsIconIsA48PixelPictureWithAClearOutline) {
    const auto icon = static_cast<HICON>(
        LoadImageW(module_, MAKEINTRESOURCEW(128), IMAGE_ICON, 48, 48, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << "no icon 128";
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = 48;
    format.bmiHeader.biHeight = -48; // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP canvas = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(canvas, nullptr);
    HGDIOBJ before = SelectObject(dc, canvas);
    auto *pixels = static_cast<uint32_t *>(bits);
    constexpr uint32_t kBackground = 0xFF00FF;
    std::fill(pixels, pixels + 48 * 48, kBackground);
    EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, 48, 48, 0, nullptr, DI_NORMAL));
    GdiFlush();
    EXPECT_EQ(pixels[0] & 0xFFFFFF, kBackground) << "the top left corner is not see-through";
    EXPECT_EQ(pixels[48 * 48 - 1] & 0xFFFFFF, kBackground) << "the bottom right corner neither";
    EXPECT_NE(pixels[24 * 48 + 24] & 0xFFFFFF, kBackground) << "the middle is see-through";
    SelectObject(dc, before);
    DeleteObject(canvas);
    DeleteDC(dc);
    DestroyIcon(icon);
}

// The manifest the loader reads: the program runs as the user who starts it (no elevation
// prompt), scales itself on a high-DPI screen, and keeps the classic controls.
TEST_F(ProgramFile, ItsManifestRunsAsTheUserAndIsDpiAware) {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no manifest";
    HGLOBAL loaded = LoadResource(module_, found);
    ASSERT_NE(loaded, nullptr);
    const std::string manifest(static_cast<const char *>(LockResource(loaded)),
                               SizeofResource(module_, found));
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
    EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
}

} // namespace

/*
 * Converts text both ways in two steps: a first system call that only measures the result, and a
 * second that fills a string of exactly that size.
 */
#include "platform/win32/utf16.h"

#include <windows.h>

std::wstring Utf16(const char *utf8) {
    return Utf16(std::string(utf8 ? utf8 : ""));
}

std::wstring Utf16(const std::string &utf8) {
    // The system call fails on a length of 0, so empty text returns before it.
    if (utf8.empty())
        return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &out[0], length);
    return out;
}

std::string Utf8(const wchar_t *utf16, int length) {
    if (!utf16)
        return std::string();
    if (length < 0)
        length = static_cast<int>(wcslen(utf16));
    if (length == 0)
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16, length, &out[0], size, nullptr, nullptr);
    return out;
}

// Passing the size rather than -1 keeps a NUL inside the text.
std::string Utf8(const std::wstring &utf16) {
    return Utf8(utf16.c_str(), static_cast<int>(utf16.size()));
}

// Text crosses into Windows here and nowhere else: UTF-8 in the program, UTF-16 in the
// system's wide calls. Invalid UTF-8 becomes U+FFFD, as the system converts it.
#pragma once

#include <string>

std::wstring Utf16(const char *utf8);
std::wstring Utf16(const std::string &utf8);
// length < 0: up to the terminating NUL.
std::string Utf8(const wchar_t *utf16, int length = -1);
std::string Utf8(const std::wstring &utf16);

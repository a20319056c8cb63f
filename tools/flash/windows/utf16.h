// The one crossing between the tool's UTF-8 and the UTF-16 of the Windows calls.
#pragma once

#include <string>

std::wstring Utf16(const std::string &text);
std::string Utf8(const std::wstring &text);

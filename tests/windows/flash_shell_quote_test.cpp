// The retry command's words quoted for cmd.exe come back whole through the system's own
// reading of a command line (CommandLineToArgvW), whatever they hold.
#include "tools/flash/retry_command.h"
#include "platform/win32/utf16.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>
#include <windows.h>

namespace windows_test {
namespace {

std::vector<std::wstring> ReadBack(const std::string &command_line) {
    int count = 0;
    wchar_t **words = CommandLineToArgvW(Utf16(command_line).c_str(), &count);
    std::vector<std::wstring> read(words, words + count);
    LocalFree(words);
    return read;
}

struct QuoteCase {
    const char *name;
    std::string word;
};

void PrintTo(const QuoteCase &row, std::ostream *out) {
    *out << row.name;
}

const QuoteCase kCases[] = {
    {"PlainPort", "COM7"},
    {"DeviceNamespacePort", "\\\\.\\COM7"},
    {"PathWithSpaces", "C:\\Program Files\\firmware v2.bin"},
    {"FolderWithATrailingBackslash", "C:\\with space\\"},
    {"DoubleQuotes", "say \"hi\""},
    {"BackslashesBeforeAQuote", "a\\\\\"b"},
    {"Empty", ""},
    {"ChineseName", "固件 1.bin"},
    {"Ampersand", "a&b"},
};

class WindowsQuoting : public testing::TestWithParam<QuoteCase> {};

TEST_P(WindowsQuoting, AWordComesBackWhole) {
    const std::string word = GetParam().word;
    // The program's name is read by rules of its own: a plain one goes first.
    const std::vector<std::wstring> read = ReadBack("qz-flash.exe " + ShellQuote(word) + " end");
    ASSERT_EQ(read.size(), 3u) << ShellQuote(word);
    EXPECT_EQ(read[1], Utf16(word)) << ShellQuote(word);
    EXPECT_EQ(read[2], L"end");
}

INSTANTIATE_TEST_SUITE_P(Words, WindowsQuoting, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace windows_test

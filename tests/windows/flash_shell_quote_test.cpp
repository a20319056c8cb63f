// The retry command's words quoted for cmd.exe come back whole once cmd.exe has read the line
// (its %VARIABLES%, carets, quotes and & | < >) and the program has read its own command line
// (CommandLineToArgvW), whatever they hold.
#include "platform/win32/utf16.h"
#include "tools/flash/cli/retry_command.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>
#include <windows.h>

namespace windows_test {
namespace {

// The echo program beside this test: it prints the words it was given, one a line.
std::wstring EchoProgram() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring program(path, length);
    return program.substr(0, program.find_last_of(L"\\/") + 1) + L"flash_echo_args.exe";
}

// Runs `line` through `cmd /s /c` as a user pasting it would, and returns what the program
// it names was handed.
std::vector<std::string> ThroughCmd(const std::string &line) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return {"<no pipe>"};
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"cmd.exe /s /c \"" + Utf16(line) + L"\"";
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(write_end);
    std::string out;
    char chunk[512];
    DWORD got = 0;
    while (started && ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0)
        out.append(chunk, got);
    CloseHandle(read_end);
    if (!started)
        return {"<cmd.exe did not start>"};
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        words.push_back(out.substr(start, end - start));
    return words;
}

struct QuoteCase {
    const char *name;
    std::string word;
};

void PrintTo(const QuoteCase &row, std::ostream *out) {
    *out << row.name;
}

// Words with a literal double quote are left out: no Windows path or port name can hold one,
// and Wine's cmd reads the escaped quote differently from Windows' own.
const QuoteCase kCases[] = {
    {"PlainPort", "COM7"},
    {"DeviceNamespacePort", "\\\\.\\COM7"},
    {"PathWithSpaces", "C:\\Program Files\\firmware v2.bin"},
    {"FolderWithATrailingBackslash", "C:\\with space\\"},
    {"Empty", ""},
    {"ChineseName", "固件 1.bin"},
    {"Ampersand", "a&b"},
    {"AVariable", "fw %WINDIR% v1.bin"},
    {"APercentBeforeABackslash", "C:\\50%\\fw.bin"},
    {"Exclamations", "fw !WINDIR! v1!.bin"},
    {"Carets", "a^b^^c ^"},
    {"EveryOneOfThem", "x %PATH% & y | z < w > v ^ ! ( ) \\"},
};

class WindowsQuoting : public testing::TestWithParam<QuoteCase> {};

TEST_P(WindowsQuoting, AWordComesBackWholeThroughCmd) {
    const std::string word = GetParam().word;
    const std::string quoted = ShellQuote(word);
    const std::vector<std::string> read =
        ThroughCmd(Utf8(EchoProgram()) + " " + quoted + " end");
    ASSERT_EQ(read.size(), 2u) << quoted;
    EXPECT_EQ(read[0], word) << quoted;
    EXPECT_EQ(read[1], "end");
}

INSTANTIATE_TEST_SUITE_P(Words, WindowsQuoting, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace windows_test

#include "platform/console/terminal.h"

#include "platform/win32/utf16.h"

#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

HANDLE HandleOf(std::FILE *stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool IsConsole(std::FILE *stream) {
    DWORD mode = 0;
    return GetConsoleMode(HandleOf(stream), &mode) != 0;
}

} // namespace

void PrepareStandardStreams() {
    // Text mode would turn each "\n" into "\r\n" in a log file or a pipe.
    for (std::FILE *stream : {stdout, stderr})
        if (!IsConsole(stream))
            _setmode(_fileno(stream), _O_BINARY);
}

bool IsTerminal(std::FILE *stream) {
    // A console takes the cursor codes once asked to (Windows 10 and later); an older one
    // that refuses gets whole lines, as a log does.
    const HANDLE handle = HandleOf(stream);
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

size_t TerminalColumns(std::FILE *stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(HandleOf(stream), &info))
        return 0;
    // The visible window, not the buffer, which is often far wider.
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

void WriteText(std::FILE *stream, const std::string &text) {
    if (!IsConsole(stream)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
        return;
    }
    // The console takes UTF-16 whatever its code page: the Chinese texts show on any system.
    std::fflush(stream);
    const std::wstring wide = Utf16(text);
    DWORD written = 0;
    WriteConsoleW(HandleOf(stream), wide.data(), static_cast<DWORD>(wide.size()), &written,
                  nullptr);
}

std::vector<std::string> Utf8Arguments(int argc, char **argv) {
    // argv holds the words in the system's ANSI code page, where a file name in Chinese on a
    // Western system is lost; the wide command line holds them as typed.
    int count = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words || count != argc) {
        if (words)
            LocalFree(words);
        return std::vector<std::string>(argv, argv + argc);
    }
    // "/?" asks for help, as with every Windows command (no file's name holds a '?').
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const bool asks_for_help = i > 0 && std::wcscmp(words[i], L"/?") == 0;
        arguments.push_back(asks_for_help ? "--help" : Utf8(words[i]));
    }
    LocalFree(words);
    return arguments;
}

void KeepOwnConsoleUntilAKey() {
    // The console's only process is this one: nobody started it from a command prompt.
    DWORD processes[2] = {};
    if (GetConsoleProcessList(processes, 2) != 1)
        return;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode))
        return; // input from elsewhere: no key will come
    WriteText(stderr, "\n按任意键关闭此窗口…\n");
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record{};
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read) && read == 1)
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            return;
}

std::FILE *OpenForReading(const std::string &path) {
    return _wfopen(Utf16(path).c_str(), L"rb");
}

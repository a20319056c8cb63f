// Starts a program as Explorer does on a double-click: no arguments, in a console of its own
// (CREATE_NEW_CONSOLE), then reads that console as the user would see it.
//
//   flash_double_click.exe PROGRAM.exe
//
// The program must show its commands and how to get help, keep its window until a key is
// pressed (it is still running after a while), and end once a key comes, with the exit status
// of a command line that names no command (2). Prints what it found; exits 0 when all holds.
#include "platform/win32/utf16.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// What the console shows: every line of its screen buffer, trailing blanks dropped.
std::string ScreenText() {
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::string text;
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info))
        return text;
    std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()),
                                    COORD{0, y}, &read);
        std::wstring line = row.substr(0, read);
        while (!line.empty() && line.back() == L' ')
            line.pop_back();
        text += Utf8(line) + "\n";
    }
    CloseHandle(screen);
    return text;
}

// A key pressed and let go in the console this process is attached to.
bool PressAKey() {
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return false;
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        keys[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    const bool pressed = WriteConsoleInputW(input, keys, 2, &written) && written == 2;
    CloseHandle(input);
    return pressed;
}

bool Check(bool holds, const char *what) {
    std::printf("%s: %s\n", holds ? "ok" : "FAIL", what);
    return holds;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2) {
        std::fprintf(stderr, "usage: flash_double_click PROGRAM.exe\n");
        return 2;
    }
    std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                        nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start the program: error %lu\n", GetLastError());
        return 1;
    }
    bool good = true;
    // Its window stays: nothing ends it within the wait (the claim is that nothing happens).
    good &= Check(WaitForSingleObject(process.hProcess, 3000) == WAIT_TIMEOUT,
                  "the window stays until a key is pressed");
    FreeConsole();
    std::string screen;
    if (AttachConsole(process.dwProcessId)) {
        screen = ScreenText();
        good &= Check(screen.find("station") != std::string::npos &&
                          screen.find("qz-flash COMMAND --help") != std::string::npos,
                      "the window shows the commands and how to get their help");
        good &= Check(screen.find("按任意键") != std::string::npos, "the window asks for a key");
        good &= Check(PressAKey(), "a key pressed in its window");
        FreeConsole();
    } else {
        good &= Check(false, "attached to the program's console");
    }
    const bool ended = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
    good &= Check(ended, "the program ends once a key is pressed");
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    good &= Check(ended && status == 2, "it ends with exit status 2");
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    if (!good)
        std::printf("the window showed:\n%s", screen.c_str());
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    LocalFree(argv);
    return good ? 0 : 1;
}

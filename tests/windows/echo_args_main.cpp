// Prints the words of its own command line as the program reads them (CommandLineToArgvW),
// one a line in UTF-8: what a command that cmd.exe ran handed over, for the quoting test.
#include "platform/win32/utf16.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

int main() {
    _setmode(_fileno(stdout), _O_BINARY); // bare newlines
    int count = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) {
        const std::string word = Utf8(words[i]);
        std::fwrite(word.data(), 1, word.size(), stdout);
        std::fputc('\n', stdout);
    }
    LocalFree(words);
    return 0;
}

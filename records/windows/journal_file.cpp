#include "records/journal_file.h"

#include "platform/win32/utf16.h"

#include <windows.h>

#include <cstdlib>

namespace {

HANDLE Handle(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::string SystemReason(DWORD error = GetLastError()) {
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring wide = length ? std::wstring(text, length) : L"";
    if (text)
        LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' '))
        wide.pop_back();
    return wide.empty() ? "error " + std::to_string(error) : Utf8(wide);
}

} // namespace

JournalFile::~JournalFile() {
    if (IsOpen())
        CloseHandle(Handle(handle_));
}

std::string JournalFile::Open(const std::string &path) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file.
    const HANDLE file = CreateFileW(Utf16(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return SystemReason();
    LARGE_INTEGER size{};
    char last = '\n';
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(size.QuadPart - 1);
        at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        DWORD read = 0;
        if (!ReadFile(file, &last, 1, &read, &at) || read != 1)
            last = '\n';
    }
    torn_tail_ = last != '\n';
    handle_ = reinterpret_cast<intptr_t>(file);
    return "";
}

std::string JournalFile::Append(const std::string &line) {
    if (!IsOpen())
        return SystemReason(ERROR_INVALID_HANDLE);
    const std::string bytes = torn_tail_ ? "\n" + line : line;
    DWORD written = 0;
    if (!WriteFile(Handle(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr))
        return SystemReason();
    if (written != bytes.size())
        return SystemReason(ERROR_WRITE_FAULT);
    torn_tail_ = false;
    if (!FlushFileBuffers(Handle(handle_)))
        return SystemReason();
    return "";
}

std::string DefaultJournalPath() {
    const wchar_t *local = _wgetenv(L"LOCALAPPDATA");
    const std::string folder = local && *local ? Utf8(local) : ".";
    return folder + "\\qz-firmware-upgrade\\attempts.jsonl";
}

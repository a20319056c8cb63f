#include "records/journal_file.h"

#include "platform/win32/utf16.h"

#include <windows.h>

#include <cstdlib>
#include <fcntl.h>
#include <io.h>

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

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Writers take turns on one byte far past the end of any journal: a lock on Windows keeps
// everyone else from reading what it covers, and readers of the journal must never wait.
constexpr uint64_t kTurnByte = 0x7FFFFFFFFFFFFFFEull;

// `folder` and those above it, made where missing: 0 or the system's error.
DWORD MakeFolder(const std::wstring &folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr))
        return 0;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS)
        return 0; // a file in its place is named when the journal is opened
    const size_t cut = folder.find_last_of(L"\\/");
    if (error != ERROR_PATH_NOT_FOUND || cut == std::wstring::npos || cut == 0 ||
        folder[cut - 1] == L':' || folder[cut - 1] == L'\\' || folder[cut - 1] == L'/')
        return error; // a drive or share that is not there: nothing above to make
    if (const DWORD above = MakeFolder(folder.substr(0, cut)))
        return above;
    return CreateDirectoryW(folder.c_str(), nullptr) ? 0 : GetLastError();
}

// Cuts the file back to `size`, where the failed line began. Where that fails too, the next
// line starts on a line of its own (see AppendWhole).
void TakeBack(HANDLE file, uint64_t size) {
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN))
        SetEndOfFile(file);
}

// Writes `line` at the end and waits until it is on the disk, with the journal's turn held.
// A line that was cut short (a full disk, a power cut) is never continued: its newline comes
// first. A line that fails part-way is taken back, so the journal ends in a whole line.
std::string AppendWhole(HANDLE file, const std::string &line) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        return SystemReason();
    const uint64_t end = static_cast<uint64_t>(size.QuadPart);
    char last = '\n';
    if (end > 0) {
        OVERLAPPED at = At(end - 1);
        DWORD read = 0;
        if (!ReadFile(file, &last, 1, &read, &at) || read != 1)
            last = '\n';
    }
    const std::string bytes = last == '\n' ? line : "\n" + line;
    OVERLAPPED at = At(end);
    DWORD written = 0;
    const BOOL wrote =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at);
    if (!wrote || written != bytes.size()) {
        const std::string reason = SystemReason(wrote ? ERROR_DISK_FULL : GetLastError());
        TakeBack(file, end);
        return reason;
    }
    if (!FlushFileBuffers(file)) {
        // Not known to be on the disk: taken back, so that a retry does not write it twice.
        const std::string reason = SystemReason();
        TakeBack(file, end);
        return reason;
    }
    return "";
}

} // namespace

JournalFile::~JournalFile() {
    if (IsOpen())
        CloseHandle(Handle(handle_));
}

std::string JournalFile::Open(const std::string &path) {
    path_ = path;
    return OpenByName();
}

std::string JournalFile::OpenByName() {
    const std::wstring wide = Utf16(path_);
    const size_t cut = wide.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0 && wide[cut - 1] != L':')
        if (const DWORD error = MakeFolder(wide.substr(0, cut)))
            return SystemReason(error);
    // Each line is written at the end as it stands while this writer holds its turn. Shared
    // for deleting too, so that the journal can be renamed away (rotated) while a station runs.
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return SystemReason();
    if (IsOpen())
        CloseHandle(Handle(handle_));
    handle_ = reinterpret_cast<intptr_t>(file);
    return "";
}

std::string JournalFile::FollowName() {
    const HANDLE named = CreateFileW(Utf16(path_).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION by_name{}, held{};
    const bool same = named != INVALID_HANDLE_VALUE &&
                      GetFileInformationByHandle(named, &by_name) &&
                      GetFileInformationByHandle(Handle(handle_), &held) &&
                      by_name.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
                      by_name.nFileIndexHigh == held.nFileIndexHigh &&
                      by_name.nFileIndexLow == held.nFileIndexLow;
    if (named != INVALID_HANDLE_VALUE)
        CloseHandle(named);
    return same ? "" : OpenByName();
}

std::string JournalFile::Append(const std::string &line) {
    if (!IsOpen())
        return SystemReason(ERROR_INVALID_HANDLE);
    if (std::string reason = FollowName(); !reason.empty())
        return reason;
    const HANDLE file = Handle(handle_);
    OVERLAPPED turn = At(kTurnByte);
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn))
        return SystemReason();
    const std::string reason = AppendWhole(file, line);
    turn = At(kTurnByte);
    UnlockFileEx(file, 0, 1, 0, &turn);
    return reason;
}

std::FILE *OpenJournalForReading(const std::string &path, std::string *reason, bool *missing) {
    const HANDLE file = CreateFileW(Utf16(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *reason = SystemReason(error);
        // Only the file may be missing: a folder or a drive that is not there
        // (ERROR_PATH_NOT_FOUND) is a journal named wrongly, not one with no record yet.
        *missing = error == ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    std::FILE *stream = fd >= 0 ? _fdopen(fd, "rb") : nullptr;
    if (!stream) {
        *reason = SystemReason(ERROR_INVALID_HANDLE);
        *missing = false;
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(file);
    }
    return stream;
}

std::string DefaultJournalPath() {
    const wchar_t *local = _wgetenv(L"LOCALAPPDATA");
    const std::string folder = local && *local ? Utf8(local) : ".";
    return folder + "\\qz-firmware-upgrade\\attempts.jsonl";
}

std::string StationServiceJournalPath() {
    return "";
}

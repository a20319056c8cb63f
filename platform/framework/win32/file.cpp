// Files read through a system handle. Only regular files on disk are kept: opening a device
// may already act on it (a serial port raises its modem lines), so what is plainly no file
// is not opened at all, and what turns out to be none is closed again.
#include "platform/framework/win32/afx_win32.h"
#include "platform/win32/utf16.h"

#include <cwctype>

namespace {

HANDLE HandleOf(intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}

// "\\.\COM1" and the like name devices, not files.
bool InDeviceNamespace(const std::wstring &path) {
    return path.size() >= 4 && (path[0] == L'\\' || path[0] == L'/') &&
           (path[1] == L'\\' || path[1] == L'/') && (path[2] == L'.' || path[2] == L'?') &&
           (path[3] == L'\\' || path[3] == L'/');
}

// CON, NUL, COM1 ... name the device in any folder and with any extension.
bool IsReservedDeviceName(const std::wstring &path) {
    const size_t slash = path.find_last_of(L"\\/:");
    std::wstring name = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && (name.back() == L' '))
        name.pop_back();
    for (wchar_t &c : name)
        c = static_cast<wchar_t>(std::towupper(c));
    static const wchar_t *const plain[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t *reserved : plain)
        if (name == reserved)
            return true;
    return name.size() == 4 &&
           (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"LPT") == 0) &&
           name[3] >= L'1' && name[3] <= L'9';
}

} // namespace

CFile::CFile() = default;

CFile::~CFile() {
    Close();
}

BOOL CFile::Open(LPCSTR path, UINT flags) {
    (void)flags; // the program opens files only to read them
    Close();
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::wstring wide = Utf16(path);
    if (InDeviceNamespace(wide) || IsReservedDeviceName(wide)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FALSE; // the system's reason stays in GetLastError
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    // Whatever the name led to by now: only a file on disk has a length to read.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    m_file = reinterpret_cast<intptr_t>(file);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

ULONGLONG CFile::GetLength(bool *ok) const {
    LARGE_INTEGER size = {};
    const bool taken = IsOpen() && GetFileSizeEx(HandleOf(m_file), &size);
    if (ok)
        *ok = taken;
    if (!taken) {
        if (!IsOpen())
            SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<ULONGLONG>(size.QuadPart);
}

UINT CFile::Read(void *buffer, UINT count) {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto *out = static_cast<char *>(buffer);
    UINT total = 0;
    // A read may return fewer bytes than asked before the end; keep going until the end.
    while (total < count) {
        DWORD got = 0;
        if (!ReadFile(HandleOf(m_file), out + total, count - total, &got, nullptr))
            return 0; // the system's reason stays in GetLastError
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

void CFile::Close() {
    if (IsOpen())
        CloseHandle(HandleOf(m_file));
    m_file = -1;
}

// Files read through a descriptor. Failures are reported as the system's error codes, so
// callers treat them the same on every platform.
#include "platform/framework/afx.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// A name that is missing because its folder is missing is a missing path, not a missing
// file, as the system tells the two apart.
static DWORD OpenError(const char *path, int error) {
    if (error != ENOENT)
        return ErrorFromErrno(error);
    std::string folder = path;
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                     : ERROR_PATH_NOT_FOUND;
}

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
    // Opening a device may already act on it (a serial port raises its modem lines), so
    // what is plainly no file is not opened at all.
    struct stat info;
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Whatever the name leads to by now: a FIFO without a writer would hold a blocking open,
    // and a terminal could become the program's own; neither may stop the window's thread.
    // O_NONBLOCK changes nothing for a regular file, the only kind that is kept.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastError(OpenError(path, errno));
        return FALSE;
    }
    // Folders, FIFOs, sockets and devices open for reading on Linux, but none of them is a
    // file with a length: they are refused as the system refuses a folder.
    DWORD error = ERROR_SUCCESS;
    if (fstat(fd, &info) != 0)
        error = ErrorFromErrno(errno);
    else if (!S_ISREG(info.st_mode))
        error = ERROR_ACCESS_DENIED;
    if (error != ERROR_SUCCESS) {
        ::close(fd);
        SetLastError(error);
        return FALSE;
    }
    m_file = fd;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

ULONGLONG CFile::GetLength(bool *ok) const {
    struct stat info;
    const bool taken = m_file >= 0 && fstat(m_file, &info) == 0;
    if (ok)
        *ok = taken;
    if (!taken) {
        SetLastError(m_file >= 0 ? ErrorFromErrno(errno) : ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<ULONGLONG>(info.st_size);
}

UINT CFile::Read(void *buffer, UINT count) {
    if (m_file < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto *out = static_cast<char *>(buffer);
    UINT total = 0;
    // A read may return fewer bytes than asked before the end; keep going until the end.
    while (total < count) {
        const ssize_t got = ::read(m_file, out + total, count - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            SetLastError(ErrorFromErrno(errno));
            return 0;
        }
        if (got == 0)
            break;
        total += static_cast<UINT>(got);
    }
    return total;
}

void CFile::Close() {
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
}

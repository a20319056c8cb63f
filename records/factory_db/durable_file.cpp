/*
 * Puts bytes on the disk in an order that leaves the old file or the new one whole after a power
 * cut. ReplaceWhole writes and syncs a temporary file, renames it over the old one, then syncs the
 * folder so that the new name lasts too. A failed call leaves its reason in errno for
 * SystemReason, so nothing that may change errno can come between them.
 */
#include "records/factory_db/durable_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::string SystemReason(const std::string &path) {
    return path + "：" + std::strerror(errno);
}

void SyncFolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool WriteDurably(int fd, const std::string &bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO gives SystemReason a reason to name.
            errno = n < 0 ? errno : EIO;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

std::string ReplaceWhole(const std::string &path, const std::string &text) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return SystemReason(temporary);
    // The reason is taken before close, which may overwrite errno.
    const std::string reason = WriteDurably(fd, text) ? "" : SystemReason(temporary);
    ::close(fd);
    if (!reason.empty())
        return reason;
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return SystemReason(path);
    SyncFolderOf(path);
    return "";
}

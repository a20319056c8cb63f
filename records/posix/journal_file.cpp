#include "records/journal_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SystemReason() {
    return std::strerror(errno);
}

// A new file's name reaches the disk with its folder's entry.
void SyncFolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

JournalFile::~JournalFile() {
    if (IsOpen())
        ::close(static_cast<int>(handle_));
}

std::string JournalFile::Open(const std::string &path) {
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return SystemReason();
    struct stat status {};
    std::string reason;
    if (::fstat(fd, &status) != 0)
        reason = SystemReason();
    else if (!S_ISREG(status.st_mode))
        reason = "not a regular file";
    if (!reason.empty()) {
        ::close(fd);
        return reason;
    }
    char last = '\n';
    if (status.st_size > 0 && ::pread(fd, &last, 1, status.st_size - 1) != 1)
        last = '\n';
    torn_tail_ = last != '\n';
    if (!existed)
        SyncFolderOf(path);
    handle_ = fd;
    return "";
}

std::string JournalFile::Append(const std::string &line) {
    if (!IsOpen())
        return std::strerror(EBADF);
    const int fd = static_cast<int>(handle_);
    // One write: with O_APPEND the whole line lands at the end, never split by another writer.
    const std::string bytes = torn_tail_ ? "\n" + line : line;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? SystemReason() : std::strerror(EIO);
        written += static_cast<size_t>(n);
    }
    torn_tail_ = false;
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return SystemReason();
    return "";
}

std::string DefaultJournalPath() {
    const char *data = std::getenv("XDG_DATA_HOME");
    std::string folder;
    if (data && data[0] == '/') {
        folder = data;
    } else {
        const char *home = std::getenv("HOME");
        folder = std::string(home ? home : "") + "/.local/share";
    }
    return folder + "/qz-firmware-upgrade/attempts.jsonl";
}

#include "records/journal_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SystemReason() {
    return std::strerror(errno);
}

// The file's folder and those above it, made where missing. "" or the system's reason.
std::string MakeFolders(const std::string &path) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path();
    std::error_code error;
    if (!folder.empty() && !fs::is_directory(folder, error))
        fs::create_directories(folder, error);
    return error ? error.message() : "";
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

// Cuts the file back to `size`, where the failed line began. Where that fails too, the next
// line starts on a line of its own (see AppendWhole).
void TakeBack(int fd, off_t size) {
    while (::ftruncate(fd, size) != 0 && errno == EINTR) {
    }
}

// Writes `line` at the end and waits until it is on the disk, with the journal's lock held.
// A line that was cut short (a full disk, a power cut) is never continued: its newline comes
// first. A line that fails part-way is taken back, so the journal ends in a whole line.
std::string AppendWhole(int fd, const std::string &line) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return SystemReason();
    char last = '\n';
    if (status.st_size > 0 && ::pread(fd, &last, 1, status.st_size - 1) != 1)
        last = '\n';
    const std::string bytes = last == '\n' ? line : "\n" + line;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string reason = n < 0 ? SystemReason() : std::strerror(EIO);
            TakeBack(fd, status.st_size);
            return reason;
        }
        written += static_cast<size_t>(n);
    }
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        // Not known to be on the disk: taken back, so that a retry does not write it twice.
        const std::string reason = SystemReason();
        TakeBack(fd, status.st_size);
        return reason;
    }
    return "";
}

} // namespace

JournalFile::~JournalFile() {
    if (IsOpen())
        ::close(static_cast<int>(handle_));
}

std::string JournalFile::Open(const std::string &path) {
    path_ = path;
    return OpenByName();
}

std::string JournalFile::OpenByName() {
    if (std::string reason = MakeFolders(path_); !reason.empty())
        return reason;
    const bool existed = ::access(path_.c_str(), F_OK) == 0;
    const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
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
    if (!existed)
        SyncFolderOf(path_);
    if (IsOpen())
        ::close(static_cast<int>(handle_));
    handle_ = fd;
    return "";
}

std::string JournalFile::FollowName() {
    struct stat named {}, held {};
    if (::stat(path_.c_str(), &named) == 0 && ::fstat(static_cast<int>(handle_), &held) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        return "";
    return OpenByName();
}

std::string JournalFile::Append(const std::string &line) {
    if (!IsOpen())
        return std::strerror(EBADF);
    if (std::string reason = FollowName(); !reason.empty())
        return reason;
    const int fd = static_cast<int>(handle_);
    // Every writer of the journal (a station, an upgrade run with --log) takes its turn, so that
    // the end of the file is where this line goes, and stays so until the line is on the disk.
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return SystemReason();
    const std::string reason = AppendWhole(fd, line);
    ::flock(fd, LOCK_UN);
    return reason;
}

std::FILE *OpenJournalForReading(const std::string &path, std::string *reason, bool *missing) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file)
        return file;
    *reason = SystemReason();
    *missing = false;
    if (errno != ENOENT)
        return nullptr;
    // Only the file may be missing: a folder that is not there is a journal named wrongly (a
    // typing error, an unmounted disk), not one that has no record yet.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    struct stat status {};
    const int found = ::stat(folder.c_str(), &status);
    if (folder.empty() || (found == 0 && S_ISDIR(status.st_mode)))
        *missing = true;
    else
        *reason = folder + ": " + std::strerror(found == 0 ? ENOTDIR : errno);
    return nullptr;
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

std::string StationServiceJournalPath() {
    return "/var/lib/qz-flash-station/attempts.jsonl";
}

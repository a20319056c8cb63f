/*
 * Mounts a size-limited tmpfs on a new folder and uses one filler file to exhaust and release its
 * space. Once constructed, the object has a non-empty folder_ only if the mount succeeded, and the
 * destructor relies on that; after a failure unavailable_ holds the reason.
 */
#include "tests/support/small_disk.h"

#include "tests/support/temp_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qz_test {

SmallDisk::SmallDisk(size_t bytes) {
    folder_ = NewTempFolder("qz-small-disk");
    if (folder_.empty()) {
        unavailable_ = "no folder under /tmp";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        unavailable_ = "mounting a small tmpfs is not allowed here (" +
                       std::string(std::strerror(errno)) + "): it needs root";
        ::rmdir(folder_.c_str());
        folder_.clear();
    }
}

SmallDisk::~SmallDisk() {
    if (folder_.empty())
        return;
    ::umount2(folder_.c_str(), MNT_DETACH);
    ::rmdir(folder_.c_str());
}

void SmallDisk::Fill() {
    // Appending lets a repeated Fill add to an existing filler instead of overwriting its first
    // bytes, which would take no new space.
    const int fd = ::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    // Page by page, then byte by byte: whatever is left of a page is taken too.
    const std::string page(4096, 'f');
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
}

void SmallDisk::Free() {
    ::unlink((folder_ + "/filler").c_str());
}

} // namespace qz_test

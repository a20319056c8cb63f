#include "records/factory_db/forward_place.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

std::string Folder(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string SystemReason(const std::string &path) {
    return path + "：" + std::strerror(errno);
}

} // namespace

std::string ForwardPlacePath(const std::string &journal_path) {
    return journal_path + ".forwarded";
}

uint64_t ReadForwardPlace(const std::string &journal_path) {
    std::ifstream in(ForwardPlacePath(journal_path));
    std::string text;
    if (!std::getline(in, text) || text.empty() ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

std::string WriteForwardPlace(const std::string &journal_path, uint64_t offset) {
    const std::string path = ForwardPlacePath(journal_path);
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return SystemReason(temporary);
    const std::string text = std::to_string(offset) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) ==
                             static_cast<ssize_t>(text.size()) &&
                         ::fsync(fd) == 0;
    const std::string reason = written ? "" : SystemReason(temporary);
    ::close(fd);
    if (!reason.empty())
        return reason;
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return SystemReason(path);
    // The rename itself is on the disk once the folder is.
    const int folder = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return "";
}

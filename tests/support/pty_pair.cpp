/*
 * Opens a raw pseudo-terminal and moves bytes through its master side. The object owns both
 * descriptors, and -1 marks one as closed or never opened. The master is non-blocking, so write
 * and read wait with poll under time limits, while read_available stops as soon as nothing is
 * left.
 */
#include "tests/support/pty_pair.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace qz_test {

PtyPair::PtyPair() {
    termios raw{};
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    char name[128] = {};
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    slave_path_ = name;
    // The master is polled, never blocked on, so a test cannot hang on a silent tool.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Programs started by a test must not inherit the descriptors, or they would keep the line
    // open after close_master() or close_slave().
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() {
    close_master();
    close_slave();
}

bool PtyPair::write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The buffer is full or the call was interrupted: wait up to 5 seconds for room, counted
        // afresh at each stall.
        pollfd p{master_, POLLOUT, 0};
        if (poll(&p, 1, 5000) <= 0)
            return false;
    }
    return true;
}

std::string PtyPair::read(std::size_t count, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    std::string got;
    char chunk[4096];
    while (got.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        // Never takes more than asked, so later bytes stay for the next call: for a count of 5000
        // the reads ask for 4096, then 904 if the first came back full.
        const std::size_t want = std::min(sizeof chunk, count - got.size());
        ssize_t n = ::read(master_, chunk, want);
        if (n > 0)
            got.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return got;
}

std::string PtyPair::read_available() {
    std::string got;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(master_, chunk, sizeof chunk)) > 0)
        got.append(chunk, static_cast<std::size_t>(n));
    return got;
}

void PtyPair::close_master() {
    if (master_ >= 0)
        ::close(master_);
    // Makes a second call harmless, as when the destructor follows an explicit close.
    master_ = -1;
}

void PtyPair::close_slave() {
    if (slave_ >= 0)
        ::close(slave_);
    slave_ = -1;
}

} // namespace qz_test

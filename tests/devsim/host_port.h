// The host's end of the simulated device's line, for tests: opens the pty slave as the tool
// would, writes command frames, and collects the device's replies with the tool's own parser.
#pragma once

#include "protocol/rx_parser.h"
#include "tests/protocol/bytes.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace devsim_test {

using protocol_test::Bytes;

// Bytes go out through Write and come back through Read, either raw or by way of Replies, which
// takes them one at a time and feeds them to the parser. The descriptor is non-blocking, so
// waiting is done in poll under a time limit. The parser lives as long as the port, so a frame cut
// off by one Replies call can be completed by the next.
class HostPort {
public:
    explicit HostPort(const std::string &path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) {
            termios raw{};
            tcgetattr(fd_, &raw);
            // Raw mode turns off echo, line buffering and newline translation; with echo on, the
            // device would get its own replies back as input.
            cfmakeraw(&raw);
            raw.c_cflag |= CLOCAL | CREAD;
            tcsetattr(fd_, TCSANOW, &raw);
        }
    }
    ~HostPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    HostPort(const HostPort &) = delete;
    HostPort &operator=(const HostPort &) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool Write(const Bytes &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            // The 5 s limit applies to each wait, not to the whole write; on false, part of the
            // frame may already have gone out.
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
        }
        return true;
    }

    // Raw bytes until `count` have come or the limit passed.
    Bytes Read(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        Bytes got;
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            // A negative timeout would make poll wait forever.
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            uint8_t chunk[4096];
            // Never takes more than is still wanted, so later bytes stay queued for the next call.
            const ssize_t n = ::read(fd_, chunk, std::min(sizeof chunk, count - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

    // Valid replies (hex) until `count` have come or the limit passed; skips what the
    // tool's parser would drop.
    std::vector<std::string> Replies(size_t count,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::vector<std::string> replies;
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (replies.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            // One byte at a time, so nothing after the last wanted reply is consumed.
            for (uint8_t b : Read(1, left)) {
                if (parser_.Feed(b)) {
                    // The length byte leaves two bytes of the frame uncounted: a value of 6 gives
                    // 8 bytes of hex.
                    replies.push_back(protocol_test::ToHex(parser_.Buffer(),
                                                           parser_.Buffer()[RX_POS_LENGTH] + 2u));
                    parser_.ResetBuffer();
                }
            }
        }
        return replies;
    }

private:
    RxParser parser_;
    int fd_ = -1;
};

} // namespace devsim_test

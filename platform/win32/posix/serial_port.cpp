/*
 * Runs a Linux tty as a Windows serial port with overlapped I/O. Reads take what the tty holds
 * without waiting, while writes are copied into a queue of frames that a port thread, started on
 * first need, sends as the tty accepts them; that thread also looks for the events a caller waits
 * for. Writes and event waits get a record keyed by their OVERLAPPED, or by a stack address for a
 * blocking call, and completing the record wakes whoever waits on it. One mutex guards this state,
 * and the methods ending in _locked expect it to be held.
 */
#include "platform/win32/posix/serial_port.h"
#include "platform/win32/posix/error_codes.h"
#include "platform/win32/posix/line_settings.h"
#include "platform/win32/posix/sync_objects.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace win32_linux::detail {

namespace {

// epoll hands these back in data.u64, which is how run() tells the tty from the wake descriptor.
constexpr std::uint64_t kDeviceTag = 1;
constexpr std::uint64_t kWakeTag = 2;
// Completed records kept for OVERLAPPEDs whose outcome nobody collected.
constexpr std::size_t kMaxRecords = 64;
// How long a close may wait for the tty to send what it holds.
constexpr std::uint64_t kLongestDrainMs = 100;

// Access with neither bit set still opens the tty read-only, which is enough for settings and
// status; io_allowed_locked then refuses reads and writes on such a port.
int OpenFlags(DWORD access) {
    const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
    return read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
}

// Why a tty at `fd` cannot serve as a serial port, as an errno value; 0 when it can.
int Unsuitable(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    // A directory can be opened read-only without an error, so it is caught here and reported as
    // access denied instead of as an unsupported device.
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    return isatty(fd) ? 0 : ENOTTY;
}

// The errno values of a tty whose device has gone; they map to the port-lost code.
bool DeviceGoneErrno(int error) {
    return ErrorFromErrno(error) == ERROR_DEVICE_NOT_CONNECTED;
}

// Gives the total time for a write in milliseconds: a multiplier of 2, 100 bytes and a constant of
// 50 make 250. The sum is formed in 64 bits so it cannot wrap, and is capped just below MAXDWORD.
// A result of 0 means no time limit.
DWORD WriteTimeout(const COMMTIMEOUTS &t, DWORD count) {
    const std::uint64_t ms =
        std::uint64_t(t.WriteTotalTimeoutMultiplier) * count + t.WriteTotalTimeoutConstant;
    return ms >= MAXDWORD ? MAXDWORD - 1 : static_cast<DWORD>(ms);
}

} // namespace

std::shared_ptr<SerialPort> SerialPort::Open(const std::string &path, DWORD access, bool exclusive,
                                             DWORD *error) {
    // Never wait for a carrier, never become anybody's controlling terminal.
    const int fd = ::open(path.c_str(), OpenFlags(access) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = ErrorFromErrno(errno);
        return nullptr;
    }
    int wake_fd = -1, epoll_fd = -1;
    // Shared failure exit: it closes whichever descriptors exist so far, the others still being
    // -1. The cause comes in as an argument because the closes may overwrite errno.
    auto give_up = [&](int cause) {
        *error = ErrorFromErrno(cause);
        for (int open_fd : {epoll_fd, wake_fd, fd})
            if (open_fd >= 0)
                ::close(open_fd);
        return nullptr;
    };
    if (int cause = Unsuitable(fd))
        return give_up(cause);
    // The lock is what keeps out another copy of this tool (and root, whom TIOCEXCL does
    // not stop); TIOCEXCL keeps out other programs of ordinary users.
    if (exclusive) {
        // LOCK_NB makes a held lock fail at once with EAGAIN, which the error table turns into a
        // sharing violation. Closing the descriptor gives the lock back, so the failure paths need
        // no explicit unlock.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
            return give_up(errno);
        ioctl(fd, TIOCEXCL);
    }
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0)
        return give_up(errno);
    epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd < 0)
        return give_up(errno);
    // Edge-triggered: every arrival and every freed stretch of the transmit buffer wakes
    // the port thread once, however long earlier bytes stay unread.
    epoll_event device{};
    device.events = EPOLLIN | EPOLLOUT | EPOLLET;
    device.data.u64 = kDeviceTag;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeTag;
    if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &device) != 0 ||
        epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &wake) != 0) {
        // errno is saved before the ioctl below can change it. Exclusive mode belongs to the tty
        // and not to this descriptor, so it is lifted by hand in case the tty is open elsewhere.
        const int cause = errno;
        if (exclusive)
            ioctl(fd, TIOCNXCL);
        return give_up(cause);
    }

    std::shared_ptr<SerialPort> port(new SerialPort(fd, wake_fd, epoll_fd, exclusive, access));
    std::lock_guard<std::mutex> lock(port->mutex_);
    serial_icounter_struct counts{};
    // The driver's counters run on from before this open, so they are taken as the baseline and
    // old errors are not reported as new. Where the driver has no counters, have_counts_ stays
    // unset and no line errors are reported.
    if (ioctl(fd, TIOCGICOUNT, &counts) == 0) {
        port->have_counts_ = true;
        port->counts_ = {counts.frame, counts.parity, counts.overrun, counts.buf_overrun,
                         counts.brk};
    }
    return port;
}

SerialPort::SerialPort(int fd, int wake_fd, int epoll_fd, bool exclusive, DWORD access)
    : fd_(fd), wake_fd_(wake_fd), epoll_fd_(epoll_fd), exclusive_(exclusive), access_(access) {}

SerialPort::~SerialPort() {
    closed();
}

// Shuts the port down in a fixed order: refuse new calls, send what fits, complete everything
// pending, stop the thread, then close the descriptors. A second call, such as the destructor's
// after CloseHandle, finds closing_ set and does nothing.
void SerialPort::closed() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_)
            return;
        closing_ = true;
        // What the tty takes now still goes out, so a frame written just before the close
        // is not lost; what it cannot take is abandoned.
        send_frames_locked();
        abort_frames_locked(ERROR_OPERATION_ABORTED, false);
        // The frames have already completed their writes, so this ends what is left, such as a
        // pending event wait. Without it a thread blocked in a wait would never return.
        for (Operation &op : operations_)
            if (op.pending)
                complete_locked(op.key, op.serial, ERROR_OPERATION_ABORTED, op.transferred);
        // The kernel's close waits for the tty to drain: at a low rate that would hold the
        // window for seconds, so a long tail is dropped and a short one allowed to finish.
        if (!gone_ && drain_is_long_locked())
            tcflush(fd_, TCOFLUSH);
        wake();
    }
    // The join happens with the mutex released, because run() must take the mutex again after
    // epoll_wait before it can see closing_ and leave. The thread uses a plain this pointer, so it
    // must end before the object does.
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (exclusive_)
        ioctl(fd_, TIOCNXCL); // the tty may stay open elsewhere; leave it shareable
    ::close(epoll_fd_);
    ::close(wake_fd_);
    ::close(fd_); // releases the lock
    // A closed descriptor number may soon belong to another file, so none is kept.
    fd_ = wake_fd_ = epoll_fd_ = -1;
}

// ---- Settings -----------------------------------------------------------------------------

BOOL SerialPort::setup(DWORD in_queue, DWORD out_queue) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_)
        return Fail(ERROR_INVALID_HANDLE);
    // The tty's buffers have fixed sizes; the wish is kept for what it is worth.
    in_queue_ = in_queue;
    out_queue_ = out_queue;
    return TRUE;
}

BOOL SerialPort::get_state(DCB *dcb) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_)
        return Fail(ERROR_INVALID_HANDLE);
    if (!dcb)
        return Fail(ERROR_INVALID_PARAMETER);
    if (gone_)
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    const DWORD result = ReadLineSettings(fd_, dcb);
    return result == ERROR_SUCCESS ? TRUE : Fail(result);
}

BOOL SerialPort::set_state(const DCB *dcb) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_)
        return Fail(ERROR_INVALID_HANDLE);
    if (!dcb)
        return Fail(ERROR_INVALID_PARAMETER);
    if (gone_)
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    const DWORD result = ApplyLineSettings(fd_, *dcb);
    return result == ERROR_SUCCESS ? TRUE : Fail(result);
}

BOOL SerialPort::get_timeouts(COMMTIMEOUTS *timeouts) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_)
        return Fail(ERROR_INVALID_HANDLE);
    if (!timeouts)
        return Fail(ERROR_INVALID_PARAMETER);
    *timeouts = timeouts_;
    return TRUE;
}

BOOL SerialPort::set_timeouts(const COMMTIMEOUTS *timeouts) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_)
        return Fail(ERROR_INVALID_HANDLE);
    if (!timeouts)
        return Fail(ERROR_INVALID_PARAMETER);
    // Only the combination that means "return at once with what has arrived" is accepted, since
    // read() never waits for bytes.
    if (timeouts->ReadIntervalTimeout != MAXDWORD || timeouts->ReadTotalTimeoutMultiplier != 0 ||
        timeouts->ReadTotalTimeoutConstant != 0)
        return Fail(ERROR_NOT_SUPPORTED);
    timeouts_ = *timeouts;
    return TRUE;
}

BOOL SerialPort::purge(DWORD flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_)
        return Fail(ERROR_INVALID_HANDLE);
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return Fail(ERROR_INVALID_PARAMETER);
    // Unsent data sits in two places, the frame queue and the tty's own buffer. Either transmit
    // flag empties both, and the aborted writes report the bytes they had already handed to the
    // tty.
    if (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) {
        abort_frames_locked(ERROR_OPERATION_ABORTED, false);
        if (!gone_)
            tcflush(fd_, TCOFLUSH);
    }
    // Reads complete at once, so PURGE_RXABORT finds none to abort.
    if ((flags & PURGE_RXCLEAR) && !gone_) {
        tcflush(fd_, TCIFLUSH);
        // Counts as a read: if 5 bytes were reported and flushed and 5 new ones arrive, the queue
        // length looks the same, and only this counter shows that they are news.
        ++consumed_;
    }
    return TRUE;
}

BOOL SerialPort::clear_error(DWORD *errors, COMSTAT *status) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_)
        return Fail(ERROR_INVALID_HANDLE);
    if (gone_)
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    int queued = 0;
    if (ioctl(fd_, FIONREAD, &queued) != 0) {
        // device_gone_locked makes system calls of its own, so errno is saved before it runs.
        const int cause = errno;
        if (DeviceGoneErrno(cause))
            device_gone_locked();
        return FailWithErrno(cause);
    }
    refresh_line_errors_locked();
    // The error bits gather until someone asks for them, and asking clears them; passing null
    // leaves them for the next call.
    if (errors) {
        *errors = errors_;
        errors_ = 0;
    }
    if (status) {
        *status = COMSTAT{};
        status->cbInQue = static_cast<DWORD>(queued);
        int unsent = 0;
        ioctl(fd_, TIOCOUTQ, &unsent);
        // With 10 bytes in the tty and 20 still in the frame queue the caller sees 30. If the tty
        // cannot tell its share, that share counts as 0.
        status->cbOutQue = static_cast<DWORD>(unsent) + static_cast<DWORD>(queued_bytes_);
    }
    return TRUE;
}

// ---- Events -------------------------------------------------------------------------------

BOOL SerialPort::set_mask(DWORD mask) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_)
        return Fail(ERROR_INVALID_HANDLE);
    mask_ = mask;
    // A new mask ends the pending wait with no events, at once.
    if (wait_key_)
        complete_locked(wait_key_, wait_serial_, ERROR_SUCCESS, 0, 0);
    return TRUE;
}

BOOL SerialPort::wait_event(DWORD *mask, OVERLAPPED *overlapped) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closing_)
        return Fail(ERROR_INVALID_HANDLE);
    // With no mask nothing could end the wait; failing at once lets a thread that raced a
    // close see its stop flag instead of sleeping for good.
    if (!mask || wait_key_ || mask_ == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    // Events that are already there are returned without sleeping. An overlapped caller also gets
    // a completed record and a signalled event, so it may collect the result in the usual way too.
    if (const DWORD events = gone_ ? 0 : events_now_locked()) {
        *mask = events;
        if (overlapped) {
            std::uint64_t serial;
            begin_locked(overlapped, Kind::Wait, overlapped, &serial);
            complete_locked(overlapped, serial, ERROR_SUCCESS, 0, events);
            overlapped->Internal = 0;
        }
        return TRUE;
    }
    // On a vanished device the wait just sleeps: only SetCommMask or a close ends it.
    if (!gone_ && !start_thread_locked())
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    // A blocking call has no OVERLAPPED, so the address of this local serves as its key. It is
    // unique for as long as the call is blocked, and finish_sync_locked drops the record before
    // the address can be used again.
    const char token = 0;
    const void *key = overlapped ? static_cast<const void *>(overlapped) : &token;
    Operation &op = begin_locked(key, Kind::Wait, overlapped, &wait_serial_);
    // An overlapped caller's mask is filled in by collect(), so the pointer must stay valid until
    // the result is fetched. A blocking caller gets its mask from finish_sync_locked instead.
    op.events_out = overlapped ? mask : nullptr;
    wait_key_ = key;
    if (overlapped)
        return Fail(ERROR_IO_PENDING);
    return finish_sync_locked(lock, key, wait_serial_, nullptr, mask);
}

DWORD SerialPort::events_now_locked() {
    DWORD events = 0;
    if (mask_ & EV_ERR) {
        refresh_line_errors_locked();
        // Reported once per batch of new errors; the error bits themselves stay in errors_ for
        // clear_error.
        if (error_event_) {
            events |= EV_ERR;
            error_event_ = false;
        }
    }
    if (mask_ & EV_RXCHAR) {
        int queued = 0;
        if (ioctl(fd_, FIONREAD, &queued) != 0) {
            if (DeviceGoneErrno(errno))
                device_gone_locked();
            return events;
        }
        // Bytes are news when the queue length changed or something was consumed since the last
        // report. After 5 queued bytes were reported, a new wait sleeps while they lie unread,
        // wakes at 6, and also wakes if they are read and 5 others take their place.
        if (queued > 0 && (queued != reported_queue_ || consumed_ != reported_consumed_)) {
            events |= EV_RXCHAR;
            reported_queue_ = queued;
            reported_consumed_ = consumed_;
        }
    }
    return events;
}

// Run by the port thread on each pass and by read(). It completes the pending wait only when there
// is something to report, so wakeups for other reasons leave the waiter asleep.
void SerialPort::check_wait_locked() {
    if (!wait_key_ || gone_)
        return;
    if (const DWORD events = events_now_locked())
        complete_locked(wait_key_, wait_serial_, ERROR_SUCCESS, 0, events);
}

void SerialPort::refresh_line_errors_locked() {
    serial_icounter_struct now{};
    if (!have_counts_ || ioctl(fd_, TIOCGICOUNT, &now) != 0)
        return;
    DWORD bits = 0;
    // The counters are compared for inequality and not for growth, so a counter that wraps round
    // still shows a change.
    if (now.frame != counts_.frame)
        bits |= CE_FRAME;
    if (now.parity != counts_.parity)
        bits |= CE_RXPARITY;
    if (now.overrun != counts_.overrun)
        bits |= CE_OVERRUN;
    if (now.buf_overrun != counts_.buf_overrun)
        bits |= CE_RXOVER;
    if (now.brk != counts_.brk)
        bits |= CE_BREAK;
    counts_ = {now.frame, now.parity, now.overrun, now.buf_overrun, now.brk};
    errors_ |= bits;
    // A break is recorded for clear_error but does not by itself raise EV_ERR.
    if (bits & ~CE_BREAK)
        error_event_ = true;
}

// Marks the device as lost for good; nothing sets gone_ back. Queued writes fail at once, but a
// pending event wait is left alone. The guard at the top makes repeated reports of the same loss
// harmless.
void SerialPort::device_gone_locked() {
    if (gone_)
        return;
    gone_ = true;
    abort_frames_locked(ERROR_DEVICE_NOT_CONNECTED, false);
    // A hung-up tty reports itself ready for ever; stop watching it so nothing spins.
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd_, nullptr);
}

// ---- Reading and writing ------------------------------------------------------------------

// The checks a read or a write starts with; false, with the error set, ends the call.
bool SerialPort::io_allowed_locked(DWORD access, DWORD *done) {
    if (closing_)
        return Fail(ERROR_INVALID_HANDLE);
    // Zeroed before the access and device checks, so a call refused by them reports no bytes.
    if (done)
        *done = 0;
    if (!(access_ & access))
        return Fail(ERROR_ACCESS_DENIED);
    if (gone_)
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    return true;
}

// Takes what the tty has and returns at once; an empty tty is a success with 0 bytes. The request
// is thus finished before the call returns, even when overlapped.
BOOL SerialPort::read(void *buffer, DWORD count, DWORD *done, OVERLAPPED *overlapped) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!io_allowed_locked(GENERIC_READ, done))
        return FALSE;
    DWORD got = 0;
    if (count > 0) {
        const ssize_t n = ::read(fd_, buffer, count);
        if (n > 0) {
            got = static_cast<DWORD>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            const int cause = errno;
            if (DeviceGoneErrno(cause))
                device_gone_locked();
            return FailWithErrno(cause);
        }
        // Bytes left unread after this are news to a waiting thread again.
        ++consumed_;
        // The tty is watched edge-triggered, so bytes left behind cause no further wakeup. If 10
        // were queued and 4 were taken, this check is what tells a waiting thread about the other
        // 6.
        check_wait_locked();
    }
    if (overlapped) {
        std::uint64_t serial;
        begin_locked(overlapped, Kind::Read, overlapped, &serial);
        // Records the finished read so that overlapped_result can find it, and signals the event
        // that begin_locked has just reset.
        complete_locked(overlapped, serial, ERROR_SUCCESS, got);
        overlapped->Internal = 0;
        overlapped->InternalHigh = got;
    }
    if (done)
        *done = got;
    return TRUE;
}

// Queues the data for the port thread and never writes to the tty itself, which keeps frames in
// the order of the calls. An overlapped caller gets ERROR_IO_PENDING, while a blocking one sleeps
// until its frame completes.
BOOL SerialPort::write(const void *buffer, DWORD count, DWORD *done, OVERLAPPED *overlapped) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!io_allowed_locked(GENERIC_WRITE, done))
        return FALSE;
    if (count > 0 && !buffer)
        return Fail(ERROR_INVALID_PARAMETER);
    if (count > 0 && !start_thread_locked())
        return Fail(ERROR_NOT_ENOUGH_MEMORY);

    const char token = 0;
    const void *key = overlapped ? static_cast<const void *>(overlapped) : &token;
    std::uint64_t serial;
    begin_locked(key, Kind::Write, overlapped, &serial);
    if (count == 0) {
        complete_locked(key, serial, ERROR_SUCCESS, 0);
    } else {
        Frame frame;
        const char *bytes = static_cast<const char *>(buffer);
        // The bytes are copied, so the caller's buffer may be reused as soon as the call returns.
        frame.bytes.assign(bytes, bytes + count);
        frame.key = key;
        frame.serial = serial;
        frame.issuer = std::this_thread::get_id();
        frame.timeout_ms = WriteTimeout(timeouts_, count);
        frames_.push_back(std::move(frame));
        queued_bytes_ += count;
        wake();
        if (overlapped)
            return Fail(ERROR_IO_PENDING);
    }
    return finish_sync_locked(lock, key, serial, done, nullptr);
}

// Sends frames strictly from the front and stops at the first one the tty cannot take whole. Every
// path that removes a frame completes its record first and takes its unsent bytes off
// queued_bytes_.
void SerialPort::send_frames_locked() {
    while (!frames_.empty() && !gone_) {
        Frame &frame = frames_.front();
        // The clock starts when a frame reaches the front, not when it was queued, so time spent
        // behind a slow frame does not count against it.
        if (!frame.started) {
            frame.started = true;
            frame.deadline = Clock::now() + std::chrono::milliseconds(frame.timeout_ms);
        }
        int failure = 0;
        // Writing goes on until the tty refuses more. Stopping earlier with room left could stall
        // the frame, because the edge-triggered watch reports only newly freed space.
        while (frame.sent < frame.bytes.size()) {
            const ssize_t n =
                ::write(fd_, frame.bytes.data() + frame.sent, frame.bytes.size() - frame.sent);
            if (n > 0) {
                frame.sent += static_cast<std::size_t>(n);
                queued_bytes_ -= static_cast<std::size_t>(n);
            } else if (n == 0 || errno == EAGAIN) {
                break; // the tty is full: go on when it wakes us for more
            } else if (errno != EINTR) {
                failure = errno;
                break;
            }
        }
        if (failure) {
            queued_bytes_ -= frame.bytes.size() - frame.sent;
            complete_locked(frame.key, frame.serial, ErrorFromErrno(failure),
                            static_cast<DWORD>(frame.sent));
            // The frame leaves the queue before device_gone_locked aborts the rest; otherwise its
            // unsent bytes would be subtracted twice.
            frames_.pop_front();
            if (DeviceGoneErrno(failure))
                device_gone_locked();
            continue;
        }
        if (frame.sent == frame.bytes.size()) {
            complete_locked(frame.key, frame.serial, ERROR_SUCCESS, static_cast<DWORD>(frame.sent));
            frames_.pop_front();
            continue;
        }
        // Checked only after an attempt to send, so a frame that gets its last bytes out late
        // still succeeds. One that times out reports the bytes that did go.
        if (frame.timeout_ms && Clock::now() >= frame.deadline) {
            queued_bytes_ -= frame.bytes.size() - frame.sent;
            complete_locked(frame.key, frame.serial, ERROR_SEM_TIMEOUT,
                            static_cast<DWORD>(frame.sent));
            frames_.pop_front();
            continue;
        }
        return;
    }
}

void SerialPort::abort_frames_locked(DWORD status, bool only_this_thread) {
    const std::thread::id me = std::this_thread::get_id();
    for (auto it = frames_.begin(); it != frames_.end();) {
        // Frames of other threads stay queued when a single thread cancels its own I/O.
        if (only_this_thread && it->issuer != me) {
            ++it;
            continue;
        }
        queued_bytes_ -= it->bytes.size() - it->sent;
        complete_locked(it->key, it->serial, status, static_cast<DWORD>(it->sent));
        it = frames_.erase(it);
    }
}

// Gives epoll_wait its timeout: -1, no limit, unless the front frame has started and has a
// deadline. Later frames do not matter, as their clocks have not started.
int SerialPort::next_deadline_ms_locked() const {
    if (frames_.empty() || !frames_.front().started || frames_.front().timeout_ms == 0)
        return -1;
    const auto left = frames_.front().deadline - Clock::now();
    // Rounded up, so 0.4 ms left sleeps 1 ms; rounding down would give 0 and spin until the
    // deadline. The cap keeps the value within an int.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
}

bool SerialPort::drain_is_long_locked() const {
    int unsent = 0;
    if (ioctl(fd_, TIOCOUTQ, &unsent) != 0 || unsent <= 0)
        return false;
    // At 9600 baud 96 unsent bytes take 100 ms and may finish, while 97 take 101 ms and are
    // dropped. An unreadable rate counts as long, since the drain time is then unknown.
    const DWORD rate = CurrentBaudRate(fd_);
    // About ten bits a byte on the line: start, eight data bits, stop.
    return rate == 0 || std::uint64_t(unsent) * 10 * 1000 / rate > kLongestDrainMs;
}

// ---- Overlapped records -------------------------------------------------------------------

SerialPort::Operation &SerialPort::begin_locked(const void *key, Kind kind, OVERLAPPED *overlapped,
                                                std::uint64_t *serial) {
    Operation *op = find_locked(key);
    if (!op) {
        // At the limit the first completed record in the list makes room. Pending records are
        // never evicted, so the list can grow past the limit while all of them are pending.
        if (operations_.size() >= kMaxRecords)
            for (auto it = operations_.begin(); it != operations_.end(); ++it)
                if (!it->pending) {
                    operations_.erase(it);
                    break;
                }
        op = &operations_.emplace_back();
    }
    *op = Operation{};
    op->key = key;
    // The serial tells apart successive requests that reuse one OVERLAPPED, so a late completion
    // of an earlier request cannot end the newer one.
    op->serial = *serial = ++next_serial_;
    op->kind = kind;
    op->pending = true;
    op->status = ERROR_IO_PENDING;
    op->issuer = std::this_thread::get_id();
    if (overlapped) {
        op->event = overlapped->hEvent;
        overlapped->Internal = STATUS_PENDING;
        overlapped->InternalHigh = 0;
        ResetEventIfAny(overlapped->hEvent);
    }
    return *op;
}

SerialPort::Operation *SerialPort::find_locked(const void *key) {
    for (Operation &op : operations_)
        if (op.key == key)
            return &op;
    return nullptr;
}

// Stores the outcome in the record and leaves the OVERLAPPED alone; collect() fills that in on the
// collecting thread. It also frees the wait slot, so that the next wait_event is accepted.
void SerialPort::complete_locked(const void *key, std::uint64_t serial, DWORD status,
                                 DWORD transferred, DWORD events) {
    if (key == wait_key_ && serial == wait_serial_)
        wait_key_ = nullptr;
    Operation *op = find_locked(key);
    // The first completion wins; a later one, or one for a replaced request, is ignored.
    if (!op || op->serial != serial || !op->pending)
        return;
    op->pending = false;
    op->status = status;
    op->transferred = transferred;
    op->events = events;
    SignalEvent(op->event);
    // Blocking calls and overlapped_result share this condition variable, so all are woken and
    // each checks its own record.
    completed_.notify_all();
}

BOOL SerialPort::finish_sync_locked(std::unique_lock<std::mutex> &lock, const void *key,
                                    std::uint64_t serial, DWORD *done, DWORD *events_out) {
    // Sleeping releases the mutex, so the port thread and other callers can go on. The record is
    // looked up afresh each time because, once completed, it may be evicted before this thread
    // runs again.
    completed_.wait(lock, [&] {
        const Operation *op = find_locked(key);
        return !op || op->serial != serial || !op->pending;
    });
    Operation *op = find_locked(key);
    if (!op)
        return Fail(ERROR_OPERATION_ABORTED);
    // Copied out because the next line removes the record.
    const Operation result = *op;
    operations_.remove_if([key](const Operation &o) { return o.key == key; });
    if (done)
        *done = result.transferred;
    if (events_out)
        *events_out = result.events;
    return result.status == ERROR_SUCCESS ? TRUE : Fail(result.status);
}

// Finds the request by the address of the OVERLAPPED, which must therefore not move. It does not
// ask whether the port is closing, so the outcome of a request that the close ended can still be
// fetched.
BOOL SerialPort::overlapped_result(OVERLAPPED *overlapped, DWORD *done, BOOL wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    Operation *op = find_locked(overlapped);
    if (!op)
        return Fail(ERROR_INVALID_PARAMETER);
    if (op->pending) {
        if (!wait)
            return Fail(ERROR_IO_INCOMPLETE);
        const std::uint64_t serial = op->serial;
        completed_.wait(lock, [&] {
            const Operation *now = find_locked(overlapped);
            return !now || now->serial != serial || !now->pending;
        });
        op = find_locked(overlapped);
        if (!op)
            return Fail(ERROR_OPERATION_ABORTED);
    }
    return collect(*op, overlapped, done);
}

// Leaves the record in place, so the same result can be fetched again until the OVERLAPPED is
// reused or the record evicted. The last error is per thread, which is why a failure is set here,
// on the caller's thread.
BOOL SerialPort::collect(const Operation &op, OVERLAPPED *overlapped, DWORD *done) {
    if (done)
        *done = op.transferred;
    if (op.kind == Kind::Wait && op.events_out)
        *op.events_out = op.events;
    overlapped->Internal = op.status;
    overlapped->InternalHigh = op.transferred;
    return op.status == ERROR_SUCCESS ? TRUE : Fail(op.status);
}

// Ends only what the calling thread issued, both its queued writes and its event wait; a partly
// sent frame reports the bytes already handed to the tty.
BOOL SerialPort::cancel_io() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_)
        return Fail(ERROR_INVALID_HANDLE);
    abort_frames_locked(ERROR_OPERATION_ABORTED, true);
    if (wait_key_) {
        const Operation *op = find_locked(wait_key_);
        if (op && op->issuer == std::this_thread::get_id())
            complete_locked(wait_key_, wait_serial_, ERROR_OPERATION_ABORTED, 0);
    }
    return TRUE;
}

// ---- The port thread ----------------------------------------------------------------------

bool SerialPort::start_thread_locked() {
    if (thread_.joinable())
        return true;
    try {
        // The new thread first waits for the mutex that the caller holds, so it sees the port only
        // after the caller has queued its request or gone to sleep.
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void SerialPort::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

// Each pass first sends and checks for events, then sleeps, whatever the reason for the last
// wakeup. Readiness of the tty thus needs no handling of its own below, and a failed epoll_wait
// just leads to another pass.
void SerialPort::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!closing_) {
        send_frames_locked();
        check_wait_locked();
        const int timeout = next_deadline_ms_locked();
        // The mutex is free only during the sleep. A frame queued between here and epoll_wait is
        // not missed, because the eventfd keeps its count and ends the wait at once.
        lock.unlock();
        epoll_event events[2];
        const int n = epoll_wait(epoll_fd_, events, 2, timeout);
        lock.lock();
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == kWakeTag) {
                // Reading resets the eventfd to zero; it is watched level-triggered, so an unread
                // count would make every later epoll_wait return immediately.
                std::uint64_t count;
                [[maybe_unused]] ssize_t r = ::read(wake_fd_, &count, sizeof count);
            } else if (events[i].events & (EPOLLHUP | EPOLLERR)) {
                device_gone_locked();
            }
        }
    }
}

} // namespace win32_linux::detail

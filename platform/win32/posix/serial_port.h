// An open serial device behind a HANDLE.
//
// The calls of the window's thread (read, write, purge, status) and of the receive thread
// (wait for events) meet here under one lock. A port thread, started on the first write or
// wait, does what must not block the callers: it hands queued writes to the tty as it
// takes them, each write bounded by the write time-out, and watches the tty for arrivals,
// line errors and a hang-up to complete a pending event wait.
//
// Overlapped operations are tracked per OVERLAPPED address: the caller's record is written
// only by the caller's own calls (at issue and in GetOverlappedResult), never from the
// port thread, so an OVERLAPPED that goes away while its write is still queued is harmless.
#pragma once

#include "platform/win32/posix/handle_table.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace win32_linux::detail {

class SerialPort : public KernelObject {
public:
    // Opens the tty at `path`; null with *error set when it cannot be had.
    static std::shared_ptr<SerialPort> Open(const std::string &path, DWORD access, bool exclusive,
                                            DWORD *error);
    ~SerialPort() override;
    void closed() override;

    BOOL setup(DWORD in_queue, DWORD out_queue);
    BOOL get_state(DCB *dcb);
    BOOL set_state(const DCB *dcb);
    BOOL get_timeouts(COMMTIMEOUTS *timeouts);
    BOOL set_timeouts(const COMMTIMEOUTS *timeouts);
    BOOL purge(DWORD flags);
    BOOL clear_error(DWORD *errors, COMSTAT *status);
    BOOL set_mask(DWORD mask);
    BOOL wait_event(DWORD *mask, OVERLAPPED *overlapped);
    BOOL read(void *buffer, DWORD count, DWORD *done, OVERLAPPED *overlapped);
    BOOL write(const void *buffer, DWORD count, DWORD *done, OVERLAPPED *overlapped);
    BOOL overlapped_result(OVERLAPPED *overlapped, DWORD *done, BOOL wait);
    BOOL cancel_io();

private:
    using Clock = std::chrono::steady_clock;

    enum class Kind { Read, Write, Wait };

    // The outcome of the latest operation issued with one OVERLAPPED (or one synchronous
    // call, keyed by a local address).
    struct Operation {
        const void *key = nullptr;
        std::uint64_t serial = 0;
        Kind kind = Kind::Read;
        bool pending = false;
        DWORD status = ERROR_SUCCESS;
        DWORD transferred = 0;
        DWORD events = 0;            // Wait: what ended it
        DWORD *events_out = nullptr; // Wait: the caller's mask, filled when collected
        HANDLE event = nullptr;      // signalled at completion
        std::thread::id issuer;
    };

    // Bytes of one write, copied at issue, still to go to the tty.
    struct Frame {
        std::vector<char> bytes;
        std::size_t sent = 0;
        const void *key = nullptr;
        std::uint64_t serial = 0;
        std::thread::id issuer;
        DWORD timeout_ms = 0; // 0: none
        bool started = false;
        Clock::time_point deadline;
    };

    struct LineCounts {
        int frame = 0, parity = 0, overrun = 0, buf_overrun = 0, brk = 0;
    };

    SerialPort(int fd, int wake_fd, int epoll_fd, bool exclusive, DWORD access);

    Operation &begin_locked(const void *key, Kind kind, OVERLAPPED *overlapped,
                            std::uint64_t *serial);
    Operation *find_locked(const void *key);
    void complete_locked(const void *key, std::uint64_t serial, DWORD status, DWORD transferred,
                         DWORD events = 0);
    BOOL finish_sync_locked(std::unique_lock<std::mutex> &lock, const void *key,
                            std::uint64_t serial, DWORD *done, DWORD *events_out);
    BOOL collect(const Operation &op, OVERLAPPED *overlapped, DWORD *done);

    bool start_thread_locked();
    void wake();
    void run();
    void send_frames_locked();
    void abort_frames_locked(DWORD status, bool only_this_thread);
    int next_deadline_ms_locked() const;
    bool drain_is_long_locked() const;
    DWORD events_now_locked();
    void check_wait_locked();
    bool io_allowed_locked(DWORD access, DWORD *done);
    void refresh_line_errors_locked();
    void device_gone_locked();

    std::mutex mutex_;
    std::condition_variable completed_;
    int fd_;
    int wake_fd_;
    int epoll_fd_;
    const bool exclusive_;
    const DWORD access_;
    bool closing_ = false;
    bool gone_ = false;
    std::thread thread_;

    COMMTIMEOUTS timeouts_{MAXDWORD, 0, 0, 0, 0};
    DWORD in_queue_ = 0, out_queue_ = 0;
    DWORD mask_ = 0;
    std::uint64_t next_serial_ = 0;
    std::list<Operation> operations_;
    std::deque<Frame> frames_;
    std::size_t queued_bytes_ = 0;

    // A pending event wait, if any.
    const void *wait_key_ = nullptr;
    std::uint64_t wait_serial_ = 0;

    // Arrivals already reported: the queue count at that time and the consumptions (reads,
    // purges) seen by then. Bytes that still wait unread are reported again only once more
    // arrive or some are taken, so a waiting thread sleeps until there is news.
    int reported_queue_ = 0;
    std::uint64_t consumed_ = 0, reported_consumed_ = 0;

    bool have_counts_ = false;
    LineCounts counts_;
    DWORD errors_ = 0;         // for ClearCommError, cleared by it
    bool error_event_ = false; // for EV_ERR, cleared when reported
};

} // namespace win32_linux::detail

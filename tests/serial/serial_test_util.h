// Helpers of the serial-line tests: a pseudo-terminal that answers to a COM number, bounded
// polls, and a window stand-in that records the messages posted to it.
#pragma once

#include "platform/win32/posix/linux_extras.h"
#include "platform/win32/win32.h"
#include "tests/support/port_dir.h"
#include "tests/support/pty_pair.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace qz_test {

// A pseudo-terminal pair whose slave side is COM`number`, through a private port directory.
struct LinkedPty {
    explicit LinkedPty(int number = 7) : number(number) {
        linked = dir.ok() && pty.ok() && dir.link(number, pty.slave_path());
    }
    bool ok() const { return linked; }
    std::string name() const { return "\\\\.\\COM" + std::to_string(number); }

    PortDir dir;
    PtyPair pty;
    int number;
    bool linked = false;
};

inline HANDLE OpenCom(const std::string &name, DWORD share_mode = 0) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, share_mode, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

// Polls `done` until it holds or `limit` passes; true when it held.
template <class Done>
bool PollUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

inline int ThreadCount() {
    int count = 0;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

// Registers itself as a window and keeps every message posted to it.
class MessageRecorder {
public:
    struct Message {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
    };

    MessageRecorder() { win32_linux::RegisterWindow(hwnd(), &MessageRecorder::Sink, this); }
    ~MessageRecorder() { win32_linux::UnregisterWindow(hwnd()); }

    HWND hwnd() { return reinterpret_cast<HWND>(this); }

    std::vector<Message> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_.size();
    }
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
    }

private:
    static void Sink(void *context, UINT message, WPARAM wparam, LPARAM lparam) {
        auto *self = static_cast<MessageRecorder *>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->messages_.push_back({message, wparam, lparam});
        self->arrived_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Message> messages_;
};

} // namespace qz_test

// PostMessageA's way into a window: the framework registers a sink per window, and a post
// runs the sink on the posting thread, which only queues the message for the window.
#include "platform/win32/posix/error_codes.h"
#include "platform/win32/posix/linux_extras.h"

#include <mutex>
#include <unordered_map>

namespace win32_linux {

namespace {

struct Sink {
    MessageSink call;
    void *context;
};

struct Registry {
    // Held across each sink call, so that UnregisterWindow waits for a post in progress
    // and no sink runs against a window that is being destroyed.
    std::mutex mutex;
    std::unordered_map<HWND, Sink> windows;
};

// Never destroyed: a receive thread may post while the process exits.
Registry &Windows() {
    static Registry *registry = new Registry;
    return *registry;
}

} // namespace

void RegisterWindow(HWND window, MessageSink sink, void *context) {
    Registry &registry = Windows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.windows[window] = Sink{sink, context};
}

void UnregisterWindow(HWND window) {
    Registry &registry = Windows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.windows.erase(window);
}

} // namespace win32_linux

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    win32_linux::Registry &registry = win32_linux::Windows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.windows.find(window);
    if (it == registry.windows.end() || !it->second.call)
        return win32_linux::detail::Fail(ERROR_INVALID_WINDOW_HANDLE);
    it->second.call(it->second.context, message, wparam, lparam);
    return TRUE;
}

/*
 * Maps HANDLE values to shared kernel objects through one process-wide table, whose mutex guards
 * both the map and the next value to give out. Lookup and removal hand back a shared_ptr and drop
 * the lock, and only then do CloseHandle and WaitForSingleObject call into the object. A long wait
 * or a slow close therefore never holds up other handles.
 */
#include "platform/win32/posix/handle_table.h"
#include "platform/win32/posix/error_codes.h"

#include <mutex>
#include <unordered_map>

namespace win32_linux::detail {

namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Multiples of 4 from 0x100, as on Windows: never null, never INVALID_HANDLE_VALUE.
    uintptr_t next = 0x100;
};

// Never destroyed: detached threads may still use handles while the process exits.
HandleTable &Table() {
    static HandleTable *table = new HandleTable;
    return *table;
}

} // namespace

DWORD KernelObject::wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    HandleTable &table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    // The first object gets 0x100 and the next 0x104; the counter only moves forward, also after a
    // removal.
    const uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
    HandleTable &table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
    HandleTable &table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end())
        return nullptr;
    // Moving the pointer out before the erase keeps the object alive past it, so its destructor
    // cannot run while the table is locked.
    std::shared_ptr<KernelObject> object = std::move(it->second);
    table.objects.erase(it);
    return object;
}

} // namespace win32_linux::detail

using namespace win32_linux::detail;

BOOL CloseHandle(HANDLE object) {
    std::shared_ptr<KernelObject> found = RemoveHandle(object);
    if (!found)
        return Fail(ERROR_INVALID_HANDLE);
    found->closed();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    std::shared_ptr<KernelObject> found = FindHandle(object);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return found->wait(milliseconds);
}

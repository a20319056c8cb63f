// Kernel objects behind HANDLE values. A handle names a reference-counted object, so a
// call that has looked an object up keeps it alive to the end even if another thread
// closes the handle meanwhile; handle values are never reused, so a stale handle finds
// nothing rather than somebody else's object.
#pragma once

#include "platform/win32/win32.h"

#include <memory>

namespace win32_linux::detail {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // WaitForSingleObject on the object; objects that cannot be waited on refuse.
    virtual DWORD wait(DWORD milliseconds);
    // The handle was closed: release what the object holds outside the process's memory.
    virtual void closed() {}
};

HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
// Removes the handle and gives its object back; null for an unknown handle.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

template <class T> std::shared_ptr<T> Find(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

} // namespace win32_linux::detail

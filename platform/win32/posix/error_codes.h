// The one place where POSIX errno values become the Windows error codes that GetLastError
// reports, so that every call maps a failure the same way.
#pragma once

#include "platform/win32/win32.h"

namespace win32_linux::detail {

DWORD ErrorFromErrno(int error);

// Sets the last error and returns FALSE, for the failure paths of the calls.
BOOL Fail(DWORD code);
BOOL FailWithErrno(int error);

} // namespace win32_linux::detail

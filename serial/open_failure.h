// Why a port did not open, in the words every front end shows: the second line of the
// window's "open fail" box, and the reason the command line prints for the port.
#pragma once

#include "platform/win32/win32.h"

#include <cstdint>
#include <string>

extern const char kPortOutOfRange[];
extern const char kBadBaudRate[];

// The reason for the error GetLastError() gave after open; `rate` is the one the port was to
// open at, named when the line refused it.
std::string OpenFailureReason(DWORD error, uint32_t rate);

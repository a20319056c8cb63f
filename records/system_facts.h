// Facts about this run that the system gives: a fresh attempt id, the host's name, a file's
// SHA-256 (posix/: nettle; windows/: the system's BCrypt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A random (version 4) UUID, lower case, 36 characters.
std::string NewAttemptId();
// This computer's name; "" when the system does not tell.
std::string HostName();
// The SHA-256 of `length` bytes, 64 lower-case hex digits.
std::string Sha256Hex(const uint8_t *bytes, size_t length);
// How far this computer's local time is ahead of UTC, in seconds, at `seconds` since 1970 UTC
// (its time zone and summer time then).
int64_t LocalOffsetSeconds(int64_t seconds);

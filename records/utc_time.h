// Times as the journal writes them: UTC, ISO 8601 with milliseconds, 2026-12-16T10:15:45.123Z.
// Written that way, two times compare as their texts do.
#pragma once

#include <chrono>
#include <string>

std::string UtcIso8601(std::chrono::system_clock::time_point time);

// Reads a date (2026-12-01, its midnight UTC) or a full time (2026-12-01T10:15:45, with
// optional fractions and Z or an offset such as +08:00) into the journal's form. False when
// it is neither, or names no real day or time.
bool ParseUtcTime(const std::string &text, std::string *iso);

// A time in the journal's form as people read it: "2026-12-16 10:15:45" in UTC, or with
// `local` in this computer's time zone with its offset, "2026-12-16 18:15:45 +08:00". A text
// that is not in the journal's form is shown as it stands.
std::string ReadableTime(const std::string &iso, bool local);

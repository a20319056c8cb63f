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

// JSON Lines on an output: one object a line, as --json and the journal's readers take them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>

// Writes one object as a line and flushes, so a reader sees each event as it happens.
void WriteJsonLine(std::FILE *out, const nlohmann::json &object);

// The line rate a user writes, in the window's baud list or on qz-flash's command line.
#pragma once

#include <cstdint>
#include <string_view>

// The slowest rate any device of the family talks at; below it a typed number is a slip.
constexpr uint32_t kMinBaudRate = 300;

// A whole decimal number from kMinBaudRate to UINT32_MAX, blanks around it allowed; false
// for anything else, with *rate untouched.
bool ParseBaudRate(std::string_view text, uint32_t *rate);

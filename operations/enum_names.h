#pragma once

#include <cstddef>

// The name of `value` from `names`, listed in the enum's own order; `fallback` for a value
// outside the list.
template <typename Enum, std::size_t N>
const char *EnumName(const char *const (&names)[N], Enum value, const char *fallback) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : fallback;
}

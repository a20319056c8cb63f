#include "driver/baud_rate.h"

#include <cctype>
#include <charconv>

namespace {

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool ParseBaudRate(std::string_view text, uint32_t *rate) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    // from_chars reads no sign and no blanks: digits only, and all of them.
    uint32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < kMinBaudRate)
        return false;
    *rate = value;
    return true;
}

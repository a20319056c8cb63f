// UTF-8 as other programs insist on it (a metrics scraper, a TOML parser): every byte part
// of a whole, shortest-form character. Names from outside may break that: a file named in
// GBK, a cut sequence.
#pragma once

#include <string>
#include <string_view>

// The length of the valid UTF-8 at the start of `text`: text.size() when all of it is.
size_t ValidUtf8Length(std::string_view text);

// `text` with each piece that is no UTF-8 character replaced by U+FFFD (as nlohmann's dump
// replaces it, so that /metrics says what /api/state says).
std::string ValidUtf8(std::string_view text);

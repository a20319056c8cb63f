#include "platform/console/utf8_text.h"

namespace {

// The bytes of the character at the start of `text` when it is a valid one; else 0, and in
// *piece how many bytes one replacement character stands for (the longest start of a
// character there, at least one).
size_t Character(std::string_view text, size_t *piece) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    }
    *piece = 1;
    if (length == 0)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if (i >= text.size())
            return 0;
        const unsigned char next = byte(i);
        if (i == 1 ? next < low || next > high : next < 0x80 || next > 0xBF)
            return 0;
        *piece = i + 1;
    }
    return length;
}

} // namespace

size_t ValidUtf8Length(std::string_view text) {
    size_t at = 0, piece = 0;
    for (size_t length; at < text.size() && (length = Character(text.substr(at), &piece)) > 0;)
        at += length;
    return at;
}

std::string ValidUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t piece = 1;
        const size_t length = Character(text.substr(at), &piece);
        if (length > 0) {
            valid.append(text.substr(at, length));
            at += length;
        } else {
            valid += "\xEF\xBF\xBD";
            at += piece;
        }
    }
    return valid;
}

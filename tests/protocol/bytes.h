// Byte strings for protocol tests, written as hex the way frames are quoted: "A5 5A 06 00".
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace protocol_test {

using Bytes = std::vector<uint8_t>;

// Words are split at whitespace, so "06 00 90" gives three bytes. A word that does not start as
// hex makes stoul throw, and a larger value keeps its low byte: "1FF" gives FF.
inline Bytes Hex(const std::string &text) {
    Bytes bytes;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    return bytes;
}

inline std::string ToHex(const uint8_t *data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (i)
            text += ' ';
        // High half first: 0x5A gives '5', then 'A'. No bytes at all give an empty string.
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

inline std::string ToHex(const Bytes &bytes) {
    return ToHex(bytes.data(), bytes.size());
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace protocol_test

/*
 * Measures UTF-8 text in terminal columns and builds padded tables from it. Measuring and cutting
 * both step through the text with Decode and charge two columns for a code point that Wide
 * accepts, one for the rest. Tables take two steps: WidenColumns gathers the widths, then
 * ColumnsLine pads each row to them.
 */
#include "platform/console/text_width.h"

namespace {

// The length of the UTF-8 sequence starting with `lead`, and its code point.
size_t Decode(const std::string &text, size_t at, char32_t *code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 1;
    // A sequence cut off by the end of the text is taken as one piece; *code stays as the caller
    // set it, here 0, so it counts one column.
    if (at + length > text.size())
        return text.size() - at;
    // The mask keeps the lead byte's payload bits: for E4 B8 AD, 0x7F >> 3 leaves 4, and the loop
    // makes 0x4E2D.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        value = (value << 6) | (byte(at + i) & 0x3F);
    *code = value;
    return length;
}

bool Wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

size_t DisplayWidth(const std::string &utf8) {
    size_t columns = 0;
    for (size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        at += Decode(utf8, at, &code);
        columns += Wide(code) ? 2 : 1;
    }
    return columns;
}

std::string PadTo(const std::string &utf8, size_t columns) {
    const size_t width = DisplayWidth(utf8);
    // The comparison comes first because columns - width is unsigned and would wrap for longer
    // text.
    return width >= columns ? utf8 : utf8 + std::string(columns - width, ' ');
}

std::string CutTo(const std::string &utf8, size_t columns) {
    size_t used = 0;
    size_t at = 0;
    while (at < utf8.size()) {
        char32_t code = 0;
        const size_t length = Decode(utf8, at, &code);
        const size_t width = Wide(code) ? 2 : 1;
        // A wide character that would straddle the limit is left out, so "中文" cut to 3 columns
        // gives "中", 2 columns wide.
        if (used + width > columns)
            break;
        used += width;
        at += length;
    }
    return utf8.substr(0, at);
}

void WidenColumns(const TextRows &rows, std::vector<size_t> *widths) {
    for (const auto &row : rows) {
        if (widths->size() < row.size())
            widths->resize(row.size(), 0);
        for (size_t i = 0; i < row.size(); ++i)
            if (const size_t width = DisplayWidth(row[i]); width > (*widths)[i])
                (*widths)[i] = width;
    }
}

std::string ColumnsLine(const std::vector<std::string> &row, const std::vector<size_t> &widths) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i)
        line +=
            i + 1 < row.size() ? PadTo(row[i], i < widths.size() ? widths[i] : 0) + "  " : row[i];
    // Empty cells at the end of a row leave padding behind, which goes here.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + "\n";
}

std::string ColumnsText(const TextRows &rows) {
    std::vector<size_t> widths;
    WidenColumns(rows, &widths);
    std::string text;
    for (const auto &row : rows)
        text += ColumnsLine(row, widths);
    return text;
}

/*
 * Cuts a record file's text into lines, turns pairs of hex digits into bytes and words the
 * problems met on the way. A problem travels as a string, empty meaning success, so a reader can
 * pass it to LineProblem with the number RecordLines has reached. The views handed out point into
 * the caller's text, which has to outlive them.
 */
#include "operations/image_files/record_text.h"

#include <cstdio>

namespace {

bool Blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A character as a line quotes it: itself when printable, else its byte, so that no control
// character of a damaged file reaches a terminal.
std::string Quoted(char c) {
    if (c >= 0x21 && c <= 0x7E)
        return "'" + std::string(1, c) + "'";
    return "（字节 " + HexByte(static_cast<unsigned char>(c)) + "）";
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string_view WithoutEditorMarks(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    constexpr std::string_view kEndOfFileOrBlank = "\x1A \t\r\n";
    const size_t last = text.find_last_not_of(kEndOfFileOrBlank);
    // One past the last character that is neither blank nor ^Z, or 0 when there is none. The
    // search below starts here, so a ^Z with a record behind it is not found and cuts nothing.
    const size_t end = last == std::string_view::npos ? 0 : last + 1;
    if (text.find('\x1A', end) != std::string_view::npos)
        text = text.substr(0, end);
    return text;
}

bool RecordLines::Next(std::string_view *line) {
    // Nothing but blank lines left: the end of the file.
    if (Blank(rest_))
        return false;
    const size_t end = rest_.find('\n');
    *line = rest_.substr(0, end);
    // A last line without LF leaves an empty rest, which the next call takes as the end.
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    // CR of a CR LF ending, and spaces an editor may leave behind a record.
    while (!line->empty() && (line->back() == '\r' || line->back() == ' ' || line->back() == '\t'))
        line->remove_suffix(1);
    ++number_;
    return true;
}

std::string DecodeHexDigits(std::string_view digits, size_t first_column,
                            std::vector<uint8_t> *bytes) {
    bytes->clear();
    // Characters are checked before the count, so a stray one is named by its column even when the
    // length is odd too. With first_column 3, a bad digits[0] is character 3.
    for (size_t i = 0; i < digits.size(); ++i)
        if (DigitValue(digits[i]) < 0)
            return "第" + std::to_string(first_column + i) + "个字符" + Quoted(digits[i]) +
                   "不是十六进制数字";
    if (digits.size() % 2 != 0)
        return "十六进制数字的个数为奇数（" + std::to_string(digits.size()) + " 个）：记录不完整";
    bytes->reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes->push_back(
            static_cast<uint8_t>(DigitValue(digits[i]) * 16 + DigitValue(digits[i + 1])));
    return "";
}

std::string LineProblem(int line, const std::string &what) {
    return "第" + std::to_string(line) + "行：" + what;
}

std::string HexAddress(uint64_t address) {
    char text[24];
    // Eight digits are a minimum; a full 64-bit address takes 19 of the 24 bytes, terminator
    // included.
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(address));
    return text;
}

std::string HexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

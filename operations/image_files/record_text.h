// What Intel HEX and S-record files share: lines of hexadecimal digits, each one record, ended
// by LF or CR LF, and the way a problem with a line is put in words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lines of a file's text, one at a time, numbered from 1, without their ending (LF or
// CR LF) or the spaces behind them. Blank lines at the end are no lines at all (editors and
// tools leave them); a blank line with records after it is handed out as "", for the reader to
// refuse.
class RecordLines {
public:
    explicit RecordLines(std::string_view text) : rest_(text) {}
    // The next line without its ending; false when no line is left.
    bool Next(std::string_view *line);
    // The number of the line Next gave last; 0 before the first.
    int Number() const { return number_; }

private:
    std::string_view rest_;
    int number_ = 0;
};

// A record file's text without what editors and old tools add around it: a UTF-8 byte-order
// mark before the first record (Notepad), DOS end-of-file bytes (^Z) after the last
// (`copy /a`, old toolchains). A ^Z with more than blanks behind it stays, for the reader to
// refuse as a line that is no record.
std::string_view WithoutEditorMarks(std::string_view text);

// The bytes that pairs of hexadecimal digits (either case) spell; "" when they are all good,
// else what is wrong with them. `first_column` is the column of digits[0] on its line, from 1.
std::string DecodeHexDigits(std::string_view digits, size_t first_column,
                            std::vector<uint8_t> *bytes);

// "第12行：" + what.
std::string LineProblem(int line, const std::string &what);
// 0x0000ABCD: an address as the file's readers know it.
std::string HexAddress(uint64_t address);
// 0x3C: a byte.
std::string HexByte(unsigned value);

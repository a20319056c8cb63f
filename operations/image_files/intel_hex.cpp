/*
 * Reads Intel HEX text line by line and places its data in an image. ReadRecord decodes a line and
 * checks its length, checksum and type before ReadIntelHex acts on it. Address records move a
 * running base that is added to the addresses of the data records after them, so lines must be
 * handled in file order. The first problem ends the reading with its line number, and records
 * placed before it stay in the image for the caller to clear.
 */
#include "operations/image_files/intel_hex.h"

#include "operations/image_files/record_text.h"

#include <cstdint>
#include <vector>

namespace {

enum RecordType : uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kSegmentAddress = 0x02,
    kSegmentStart = 0x03,
    kLinearAddress = 0x04,
    kLinearStart = 0x05,
};

// How many data bytes a record of each type other than data carries.
int FixedDataSize(uint8_t type) {
    switch (type) {
    case kEndOfFile:
        return 0;
    case kSegmentAddress:
    case kLinearAddress:
        return 2;
    case kSegmentStart:
    case kLinearStart:
        return 4;
    default:
        // Stands for an unknown type. Data records, whose size varies, must not be looked up here;
        // ReadRecord returns before that.
        return -1;
    }
}

// One line's record: its fields, once its form and checksum are good.
struct Record {
    uint8_t type = 0;
    uint16_t address = 0;
    std::vector<uint8_t> data;
};

// "" when the line is a well-formed record with a good checksum, else what is wrong with it.
std::string ReadRecord(std::string_view line, Record *record) {
    if (line.empty())
        return "空行：记录之间不应有空行";
    if (line.front() != ':')
        return "不是 Intel HEX 记录：应以 ':' 开头";
    std::vector<uint8_t> bytes;
    if (std::string problem = DecodeHexDigits(line.substr(1), 2, &bytes); !problem.empty())
        return problem;
    // The five bytes are the count, two of address, the type and the checksum. The indexing below
    // depends on this test.
    if (bytes.size() < 5)
        return "记录太短：至少要有长度、地址、类型和校验和";
    const size_t count = bytes[0];
    if (bytes.size() != count + 5)
        return "长度字段为 " + std::to_string(count) + "，而记录有 " +
               std::to_string(bytes.size() - 5) + " 个数据字节";
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        sum += bytes[i];
    // The checksum makes all bytes of the record add up to 0 modulo 256. For :00000001FF the sum
    // is 1 and 0x100 - 1 gives 0xFF; the outer mask turns 0x100 into 0 when the sum's low byte is
    // 0.
    const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
    if (bytes.back() != expected)
        return "校验和错误：行中为 " + HexByte(bytes.back()) + "，按内容应为 " + HexByte(expected);
    record->type = bytes[3];
    record->address = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
    record->data.assign(bytes.begin() + 4, bytes.end() - 1);
    if (record->type == kData)
        return "";
    const int fixed = FixedDataSize(record->type);
    if (fixed < 0)
        return "未知的记录类型 " + HexByte(record->type);
    // ReadIntelHex takes an address record's two data bytes without a size check of its own,
    // relying on this one.
    if (record->data.size() != static_cast<size_t>(fixed))
        return "类型 " + HexByte(record->type) + " 的记录应有 " + std::to_string(fixed) +
               " 个数据字节，而有 " + std::to_string(record->data.size()) + " 个";
    return "";
}

} // namespace

std::string ReadIntelHex(std::string_view text, ImageAssembler *image) {
    RecordLines lines(text);
    std::string_view line;
    uint64_t base = 0; // from the last extended address record
    int end_line = 0;
    while (lines.Next(&line)) {
        const int number = lines.Number();
        if (end_line != 0)
            return LineProblem(number, "文件结束记录（第" + std::to_string(end_line) +
                                           "行）之后不应再有记录");
        Record record;
        if (std::string problem = ReadRecord(line, &record); !problem.empty())
            return LineProblem(number, problem);
        // The first two data bytes, high byte first. It is worked out for data records as well,
        // but used only by the two address types.
        const uint64_t value = record.data.size() >= 2
                                   ? static_cast<uint64_t>(record.data[0] << 8 | record.data[1])
                                   : 0;
        switch (record.type) {
        case kData:
            // The sum is 64 bits wide, so an address near the top of the 32-bit range does not
            // wrap to a low one.
            if (std::string problem = image->Place(base + record.address, record.data.data(),
                                                   record.data.size(), number);
                !problem.empty())
                return LineProblem(number, problem);
            break;
        case kEndOfFile:
            end_line = number;
            break;
        case kSegmentAddress:
            // A segment counts in units of 16 bytes: 0x1000 gives base 0x10000. The new base
            // replaces the old one, whichever address type set it.
            base = value << 4;
            break;
        case kLinearAddress:
            // The value is the upper half of a 32-bit address: 0x0800 gives base 0x08000000.
            base = value << 16;
            break;
        default: // a start address: where the program begins, which the device decides itself
            break;
        }
    }
    // A file cut off between two lines has only good records, so the absent end record is the one
    // sign of it. Text without a single record ends here too.
    if (end_line == 0)
        return LineProblem(lines.Number(),
                           "文件在此结束，缺少文件结束记录（:00000001FF）：文件可能不完整");
    return "";
}

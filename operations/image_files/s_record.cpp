/*
 * Checks S-record text line by line and hands the data bytes to an ImageAssembler. ReadRecord
 * judges one line by itself and splits it into kind, address and data. ReadSRecord keeps what
 * spans lines: the number of data records so far, the line of the end record and whether the last
 * record was a matching count. The first problem stops the reading, so data from earlier lines has
 * already been placed when an error is returned.
 */
#include "operations/image_files/s_record.h"

#include "operations/image_files/record_text.h"

#include <cstdint>
#include <vector>

namespace {

enum class Kind { Header, Data, Count, End };

struct TypeRow {
    Kind kind;
    size_t address_size; // bytes
};

// S0 to S9 by the digit after the S; S4 is no record type.
const TypeRow kTypes[10] = {{Kind::Header, 2}, {Kind::Data, 2},  {Kind::Data, 3},  {Kind::Data, 4},
                            {Kind::Header, 0}, {Kind::Count, 2}, {Kind::Count, 3}, {Kind::End, 4},
                            {Kind::End, 3},    {Kind::End, 2}};

struct Record {
    Kind kind = Kind::Header;
    uint64_t address = 0; // for a count record, the count
    std::vector<uint8_t> data;
};

// "" when the line is a well-formed record with a good checksum, else what is wrong with it.
std::string ReadRecord(std::string_view line, Record *record) {
    if (line.empty())
        return "空行：记录之间不应有空行";
    if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9')
        return "不是 S-record 记录：应以 'S' 和记录类型的数字开头";
    const int type = line[1] - '0';
    // Returning here keeps the filler row at index 4 of kTypes from being used.
    if (type == 4)
        return "未知的记录类型 S4";
    std::vector<uint8_t> bytes;
    if (std::string problem = DecodeHexDigits(line.substr(2), 3, &bytes); !problem.empty())
        return problem;
    const TypeRow row = kTypes[type];
    if (bytes.empty())
        return "记录太短：没有长度字段";
    const size_t count = bytes[0];
    // The count covers address, data and checksum but not itself: S9030000FC decodes to 03 00 00
    // FC, four bytes for a count of 3.
    if (bytes.size() != count + 1)
        return "长度字段为 " + std::to_string(count) + "，而其后有 " +
               std::to_string(bytes.size() - 1) + " 个字节";
    // Guarantees room for the address and the checksum, so the address loop and the data range
    // below stay inside bytes.
    if (count < row.address_size + 1)
        return "记录太短：S" + std::to_string(type) + " 记录至少要有 " +
               std::to_string(row.address_size) + " 个地址字节和校验和";
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        sum += bytes[i];
    // The loop leaves out the checksum itself. For S9030000FC the sum is 3, whose complement cut
    // to one byte is FC.
    const unsigned expected = ~sum & 0xFF;
    if (bytes.back() != expected)
        return "校验和错误：行中为 " + HexByte(bytes.back()) + "，按内容应为 " + HexByte(expected);
    record->kind = row.kind;
    record->address = 0;
    // Most significant byte first: 12 34 becomes 0x1234.
    for (size_t i = 0; i < row.address_size; ++i)
        record->address = record->address << 8 | bytes[1 + i];
    record->data.assign(bytes.begin() + 1 + static_cast<long>(row.address_size), bytes.end() - 1);
    if ((row.kind == Kind::Count || row.kind == Kind::End) && !record->data.empty())
        return "S" + std::to_string(type) + " 记录不应含数据，而有 " +
               std::to_string(record->data.size()) + " 个数据字节";
    return "";
}

} // namespace

std::string ReadSRecord(std::string_view text, ImageAssembler *image) {
    RecordLines lines(text);
    std::string_view line;
    uint64_t data_records = 0;
    int end_line = 0;
    bool counted_last = false; // the last record was a count record that matched
    while (lines.Next(&line)) {
        const int number = lines.Number();
        // Line numbers start at 1, so 0 can stand for no end record yet.
        if (end_line != 0)
            return LineProblem(number,
                               "结束记录（第" + std::to_string(end_line) + "行）之后不应再有记录");
        Record record;
        if (std::string problem = ReadRecord(line, &record); !problem.empty())
            return LineProblem(number, problem);
        // A later record cancels an earlier matching count, so data placed after it needs a new
        // count or an end record.
        counted_last = false;
        switch (record.kind) {
        case Kind::Header:
            break;
        case Kind::Data:
            if (std::string problem =
                    image->Place(record.address, record.data.data(), record.data.size(), number);
                !problem.empty())
                return LineProblem(number, problem);
            ++data_records;
            break;
        case Kind::Count: {
            // The field holds the count in as many bits as it has.
            const uint64_t mask = line[1] == '5' ? 0xFFFF : 0xFFFFFF;
            // After 65537 data records an S5 has to hold 1, since 65537 & 0xFFFF is 1.
            if (record.address != (data_records & mask))
                return LineProblem(number, "计数记录说有 " + std::to_string(record.address) +
                                               " 条数据记录，而此前有 " +
                                               std::to_string(data_records) + " 条");
            counted_last = true;
            break;
        }
        case Kind::End:
            end_line = number;
            break;
        }
    }
    // Next has returned false by now, so Number still gives the last line handed out.
    if (end_line == 0 && !counted_last)
        return LineProblem(lines.Number(), "文件在此结束，既无结束记录（S7、S8、S9）也无数据计数"
                                           "记录（S5、S6）：文件可能不完整");
    return "";
}

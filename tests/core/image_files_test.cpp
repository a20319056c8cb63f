// Intel HEX and S-record files made into the image the device receives: each record at its
// address counted from the device's 0x8000, gaps zero, the ends a file must have, and every
// refusal naming its line and what is wrong, with no image left behind.
#include "operations/image_files/image_file.h"
#include "tests/core/record_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

namespace image_files_test {
namespace {

// Keeps the image next to the result so that a test can also look at what a refusal left in it.
// The image lives on the heap because its buffer is 256 KiB.
struct Made {
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    ImageFileResult result;
};

// Runs the conversion on text held in memory, so the tests need no file on disk. The image comes
// back whether the text was loaded or refused, and the caller has to look at result.load before it
// reads anything into the bytes.
Made Make(const std::string &text, ImageFormat format, uint64_t flash_base = 0,
          uint16_t block_size = 1024) {
    Made made;
    // Set before the conversion, because the longest image accepted depends on it: 131071 bytes
    // with 1024-byte blocks, 262143 with 2048-byte ones.
    made.image->block_size = block_size;
    ImageFileSettings settings;
    settings.format = format;
    settings.flash_base = flash_base;
    made.result = ImageFromContent(text, settings, made.image.get());
    return made;
}

// The image as a list of bytes: its length, all of it.
Bytes ImageBytes(const FirmwareImage &image) {
    return Bytes(image.bytes, image.bytes + image.length);
}

// Looks through to the end of the buffer, not just to the image's length, so bytes left behind the
// end are noticed too. Loaded images are checked from their length on, refused ones from 0.
bool BufferZeroFrom(const FirmwareImage &image, size_t from) {
    return std::all_of(image.bytes + from, image.bytes + IMAGE_BUFFER_SIZE,
                       [](uint8_t b) { return b == 0; });
}

// Bytes at offsets of the image, zero between them.
Bytes Laid(size_t length, const std::vector<std::pair<size_t, Bytes>> &pieces) {
    // The length is the caller's to get right: the copy below does no bounds check, so each piece
    // must end within it. Where pieces overlap, the later one wins.
    Bytes image(length, 0);
    for (const auto &[offset, bytes] : pieces)
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(offset));
    return image;
}

struct ExtensionCase {
    const char *path;
    ImageFormat format;
};

// Only what follows the last dot of the file name counts. "fw.hex.bin" is therefore binary, "hex"
// has no extension at all, and the dot in "a.hex/fw" belongs to a directory. An extension that is
// not known, such as .txt or .s1, falls back to binary instead of being an error.
TEST(ImageFormat, TheExtensionNamesTheFormatInAnyCase) {
    const ExtensionCase cases[] = {
        {"fw.hex", ImageFormat::IntelHex},   {"/a/FW.HEX", ImageFormat::IntelHex},
        {"fw.ihx", ImageFormat::IntelHex},   {"fw.ihex", ImageFormat::IntelHex},
        {"fw.s19", ImageFormat::SRecord},    {"fw.S28", ImageFormat::SRecord},
        {"fw.s37", ImageFormat::SRecord},    {"fw.srec", ImageFormat::SRecord},
        {"fw.mot", ImageFormat::SRecord},    {"fw.sx", ImageFormat::SRecord},
        {"fw.bin", ImageFormat::Binary},     {"fw.txt", ImageFormat::Binary},
        {"fw.hex.bin", ImageFormat::Binary}, {"hex", ImageFormat::Binary},
        {"a.hex/fw", ImageFormat::Binary},   {"fw.s1", ImageFormat::Binary},
    };
    for (const ExtensionCase &c : cases)
        EXPECT_EQ(FormatForPath(c.path), c.format) << c.path;
}

TEST(ImageFormat, KeysAreTheCommandLinesWords) {
    // Only the first element spells out its type; the list's type is deduced from it, and the
    // braced pairs after it convert to that type.
    for (const auto &[key, format] :
         {std::pair<const char *, ImageFormat>{"bin", ImageFormat::Binary},
          {"ihex", ImageFormat::IntelHex},
          {"srec", ImageFormat::SRecord}}) {
        EXPECT_STREQ(FormatKey(format), key);
        ImageFormat read = ImageFormat::Binary;
        EXPECT_TRUE(FormatFromKey(key, &read));
        EXPECT_EQ(read, format);
    }
    // Starts as a format other than Binary, the enum value used as the starting point above, so
    // that a failed lookup which wrote a default would show. "hex" is a file extension but not a
    // key; the key is "ihex".
    ImageFormat untouched = ImageFormat::SRecord;
    EXPECT_FALSE(FormatFromKey("hex", &untouched));
    EXPECT_EQ(untouched, ImageFormat::SRecord);
}

// The text is a complete, valid Intel HEX file, yet with Binary chosen its colons, digits and
// newlines become the image byte for byte. The format setting decides, never the look of the
// content.
TEST(ImageFormat, ARawImageIsNeverReadAsRecords) {
    const std::string text = IhexData(0x8000, {1, 2}) + IhexEnd();
    const Made made = Make(text, ImageFormat::Binary);
    ASSERT_EQ(made.result.load, ImageLoad::Loaded);
    EXPECT_EQ(ImageBytes(*made.image), Bytes(text.begin(), text.end()));
}

// 0x8000 is the image's first byte; the last record reaches offset 0x18000.
const Bytes kLaidOut = Laid(
    0x18001,
    {{0x0000, {0x11, 0x22, 0x33}}, {0x0010, {0x44}}, {0x10004, {0x55, 0x66}}, {0x18000, {0x77}}});

// Follows both kinds of address record. Segment 0x1800 stands for 0x1800 x 16 = 0x18000, so its
// record at 0x0004 lands at 0x18004, which is offset 0x10004 in the image. The linear record after
// it replaces that base instead of adding to it: 0x0002 gives 0x20000, offset 0x18000. The two
// start-address records add no bytes.
TEST(IntelHex, RecordsLandAtTheirAddressesAndGapsAreZero) {
    const std::string text = IhexLinear(0x0000) + IhexData(0x8000, {0x11, 0x22, 0x33}) +
                             IhexData(0x8010, {0x44}) + IhexSegment(0x1800) +
                             IhexData(0x0004, {0x55, 0x66}) +                     // 0x18004
                             IhexLinear(0x0002) + IhexData(0x0000, {0x77}) +      // 0x20000
                             Ihex(0x03, 0, {0x00, 0x00, 0x80, 0x00}) +            // start: CS:IP
                             Ihex(0x05, 0, {0x00, 0x00, 0x80, 0x01}) + IhexEnd(); // start: EIP

    const Made made = Make(text, ImageFormat::IntelHex);

    ASSERT_EQ(made.result.load, ImageLoad::Loaded) << made.result.problem;
    EXPECT_EQ(ImageBytes(*made.image), kLaidOut);
    EXPECT_TRUE(BufferZeroFrom(*made.image, made.image->length));
}

// Uses S1, S2 and S3 for 16, 24 and 32-bit addresses in one file and expects the very image that
// the Intel HEX test expects. The S5 count is 4 because it covers data records only: two S1, one
// S2 and one S3, without the S0 header.
TEST(SRecord, RecordsOfEveryAddressWidthLandAtTheirAddresses) {
    const std::string text = Srec(0, 0, {'f', 'w'}) + Srec(1, 0x8000, {0x11, 0x22, 0x33}) +
                             Srec(1, 0x8010, {0x44}) + Srec(2, 0x18004, {0x55, 0x66}) +
                             Srec(3, 0x20000, {0x77}) + Srec(5, 4) + Srec(7, 0x8000);

    const Made made = Make(text, ImageFormat::SRecord);

    ASSERT_EQ(made.result.load, ImageLoad::Loaded) << made.result.problem;
    EXPECT_EQ(ImageBytes(*made.image), kLaidOut);
    EXPECT_TRUE(BufferZeroFrom(*made.image, made.image->length));
}

struct EndingCase {
    const char *name;
    std::string text;
};

// All rows make the same four bytes, so only the ending differs. S7 and S8 are accepted behind S1
// data, so the end record need not match the address width of the data. A count covers the data
// records before it: the part-way S5 says 1, since one of the two has been read by then.
TEST(SRecord, AFileEndsWithAnEndRecordOrACountThatMatches) {
    const std::string data = Srec(1, 0x8000, {1, 2, 3}) + Srec(1, 0x8003, {4});
    const EndingCase cases[] = {
        {"S9", data + Srec(9, 0x8000)},
        {"S8", data + Srec(8, 0x8000)},
        {"S7", data + Srec(7, 0x8000)},
        {"S5 alone, as tools write it without a start address", data + Srec(5, 2)},
        {"S6 alone", data + Srec(6, 2)},
        {"S5, then S9", data + Srec(5, 2) + Srec(9, 0)},
        {"S9, then a DOS end-of-file byte", data + Srec(9, 0x8000) + "\x1A"},
        {"S5 alone, then a DOS end-of-file byte on the last line",
         data + Srec(5, 2).substr(0, Srec(5, 2).size() - 1) + "\x1A"},
        {"a UTF-8 byte-order mark before the header",
         "\xEF\xBB\xBF" + Srec(0, 0) + data + Srec(9, 0)},
        {"an S5 part-way, checked, then more data and S9",
         Srec(1, 0x8000, {1, 2, 3}) + Srec(5, 1) + Srec(1, 0x8003, {4}) + Srec(9, 0)},
    };
    for (const EndingCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Made made = Make(c.text, ImageFormat::SRecord);
        // A failed ASSERT leaves the whole test, so rows after the first one that is not loaded
        // are not run; the trace above tells which row it was.
        ASSERT_EQ(made.result.load, ImageLoad::Loaded) << made.result.problem;
        EXPECT_EQ(ImageBytes(*made.image), (Bytes{1, 2, 3, 4}));
    }
}

// The same records with the line endings and trailing blanks that editors and tools leave.
TEST(ImageFiles, LineEndsAndBlankLinesAtTheEndAreTolerated) {
    const std::string lf = IhexData(0x8000, {9, 8, 7}) + IhexEnd();
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string spaced = lf;
    // Puts the blanks in front of the first newline, so they trail the data record and the end
    // record stays as it was.
    spaced.insert(spaced.find('\n'), " \t");
    const EndingCase cases[] = {
        {"LF", lf},
        {"CR LF", crlf},
        {"no newline after the last line", lf.substr(0, lf.size() - 1)},
        {"blank lines at the end", lf + "\n\r\n  \n"},
        {"spaces behind a record", spaced},
        {"a DOS end-of-file byte after the end record", lf + "\x1A"},
        {"DOS end-of-file bytes behind the end record, on its line",
         lf.substr(0, lf.size() - 1) + "\x1A\x1A"},
        {"a DOS end-of-file byte after CR LF", crlf + "\x1A"},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + crlf},
    };
    for (const EndingCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Made made = Make(c.text, ImageFormat::IntelHex);
        ASSERT_EQ(made.result.load, ImageLoad::Loaded) << made.result.problem;
        EXPECT_EQ(ImageBytes(*made.image), (Bytes{9, 8, 7}));
    }
}

// No data is not an error: the result is Loaded with length 0, even for text with no end record at
// all, such as the first three rows. An end is demanded only once there is data, as HexNoEndRecord
// below shows. Loaded alone therefore does not promise that there are bytes to send.
TEST(ImageFiles, AFileWithoutDataHoldsNoImage) {
    for (const auto &[text, format] :
         {std::pair<std::string, ImageFormat>{"", ImageFormat::IntelHex},
          {"\r\n\n", ImageFormat::SRecord},
          {"\xEF\xBB\xBF\r\n\x1A", ImageFormat::IntelHex},
          {IhexEnd(), ImageFormat::IntelHex},
          {Srec(0, 0, {'x'}) + Srec(9, 0), ImageFormat::SRecord}}) {
        const Made made = Make(text, format);
        EXPECT_EQ(made.result.load, ImageLoad::Loaded) << text;
        EXPECT_EQ(made.image->length, 0u) << text;
    }
}

// The second record overlaps the first at 0x8002 and 0x8003 with equal bytes and adds a fifth at
// 0x8004. The third goes back to 0x8000 without shortening the image, whose length follows the
// highest address written. Differing bytes are refused; see HexOtherBytesAtOneAddress.
TEST(ImageFiles, RecordsThatWriteTheSameBytesTwiceAgree) {
    const std::string text = IhexData(0x8000, {1, 2, 3, 4}) + IhexData(0x8002, {3, 4, 5}) +
                             IhexData(0x8000, {1}) + IhexEnd();
    const Made made = Make(text, ImageFormat::IntelHex);
    ASSERT_EQ(made.result.load, ImageLoad::Loaded) << made.result.problem;
    EXPECT_EQ(ImageBytes(*made.image), (Bytes{1, 2, 3, 4, 5}));
}

TEST(ImageFiles, TheFlashBaseIsTheFilesAddressOfTheDevicesZero) {
    // Linked for a chip that maps the device's flash at 0x08000000.
    const std::string text =
        IhexLinear(0x0800) + IhexData(0x8000, {1, 2}) + IhexData(0x8004, {3}) + IhexEnd();

    // The base is taken off first and the device's 0x8000 after it: 0x08008000 - 0x08000000 -
    // 0x8000 = offset 0. The record at 0x08008004 lands at offset 4, which leaves offsets 2 and 3
    // as a zero gap.
    const Made moved = Make(text, ImageFormat::IntelHex, 0x08000000);
    ASSERT_EQ(moved.result.load, ImageLoad::Loaded) << moved.result.problem;
    EXPECT_EQ(ImageBytes(*moved.image), (Bytes{1, 2, 0, 0, 3}));

    // Without it the same file lies far past what the device takes.
    const Made unmoved = Make(text, ImageFormat::IntelHex);
    EXPECT_EQ(unmoved.result.load, ImageLoad::Refused);
    EXPECT_NE(unmoved.result.problem.find("超出长度上限"), std::string::npos)
        << unmoved.result.problem;
}

// With the base given, the file's 0x08000000 is the device's address 0, below its flash at 0x8000.
// The message speaks in the file's own addresses, so the flash start it names is the base plus
// 0x8000. The whole text is compared here, so any rewording of it has to be made in this test too.
TEST(ImageFiles, DataBelowTheFlashSaysWhereItStartsAndWhereTheFlashBegins) {
    const std::string text = Srec(3, 0x08000000, {1, 2}) + Srec(7, 0);
    const Made made = Make(text, ImageFormat::SRecord, 0x08000000);
    ASSERT_EQ(made.result.load, ImageLoad::Refused);
    EXPECT_EQ(made.result.problem,
              "第1行：数据从地址 0x08000000 开始，而设备的闪存从 0x08008000 开始");
    EXPECT_TRUE(made.result.outside_flash);
}

struct LimitCase {
    const char *name;
    uint16_t block_size;
    uint32_t length; // of the image the file's last byte makes
    bool loaded;
};

// The limit is exclusive: 128 x 1024 = 131072 bytes are refused and 131071 are taken.
TEST(ImageFiles, TheImagesLengthMustStayUnder128BlocksOfTheBlockSize) {
    const LimitCase cases[] = {
        {"1024-byte blocks, one byte short of 128 blocks", 1024, 131071, true},
        {"1024-byte blocks, exactly 128 blocks", 1024, 131072, false},
        {"2048-byte blocks, one byte short of 128 blocks", 2048, 262143, true},
        {"2048-byte blocks, exactly 128 blocks", 2048, 262144, false},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Address of the image's last byte. For 131072 bytes it is 0x8000 + 0x1FFFF = 0x27FFF, too
        // wide for an S1 record, hence the S3 records.
        const uint32_t last = 0x8000 + c.length - 1;
        // The second record holds the last two bytes. In the refused rows its first byte would
        // still fit and only its second is too far, so the end of a record has to be checked and
        // not just its start.
        const std::string text =
            Srec(3, 0x8000, {0xAA}) + Srec(3, last - 1, {0xBB, 0xCC}) + Srec(7, 0);
        const Made made = Make(text, ImageFormat::SRecord, 0, c.block_size);
        if (c.loaded) {
            ASSERT_EQ(made.result.load, ImageLoad::Loaded) << made.result.problem;
            EXPECT_EQ(made.image->length, c.length);
            EXPECT_EQ(made.image->bytes[c.length - 1], 0xCC);
            EXPECT_EQ(made.image->bytes[1], 0);
        } else {
            ASSERT_EQ(made.result.load, ImageLoad::Refused);
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the message begins with these words.
            EXPECT_EQ(made.result.problem.rfind("第2行：数据到地址 ", 0), 0u)
                << made.result.problem;
            // The message names the longest image allowed. That equals the length minus one only
            // because the refused rows are exactly one byte too long.
            EXPECT_NE(made.result.problem.find(std::to_string(c.length - 1) + " 字节"),
                      std::string::npos)
                << made.result.problem;
        }
    }
}

// A broken file: refused at its line, saying what is wrong.
struct BrokenCase {
    // Also becomes part of the test's name in GoogleTest, so it must be unique and made of
    // letters, digits and underscores only, without spaces.
    const char *name;
    ImageFormat format;
    std::string text;
    // Counted from 1. When the end is missing, it is the last line holding a record:
    // SrecEndOfFileByteWithoutTheEnd expects 1, so the 0x1A behind the only record does not count
    // as a line.
    int line;
    // A part of the message that must occur somewhere in it, enough to tell this refusal from the
    // others without fixing the full wording.
    const char *words;
    // Data wholly outside the device's flash: the file may be linked for another flash
    // address, which the command line then hints at (--flash-base).
    bool outside_flash = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenCase. Without it, failures would show the struct as raw bytes.
void PrintTo(const BrokenCase &c, std::ostream *out) {
    *out << c.name;
}

// Changes the first occurrence only and leaves the checksum as it was: turning kHexData's 40 into
// 41 keeps the checksum DC, where DB would now fit. `from` must occur in the text, otherwise
// replace throws std::out_of_range.
std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    return text.replace(text.find(from), from.size(), to);
}

// Comes out as ":0480000010203040DC". The rows below edit it by its digits, so changing these
// bytes can move or break those edits: "1G" puts the G at the 11th character, which the expected
// message names. Both this and kSrecData must stay above kBroken, which is initialised from them
// in order of definition.
const std::string kHexData = IhexData(0x8000, {0x10, 0x20, 0x30, 0x40});
const std::string kSrecData = Srec(1, 0x8000, {0x10, 0x20, 0x30, 0x40});

const BrokenCase kBroken[] = {
    {"HexChecksum", ImageFormat::IntelHex,
     IhexData(0x7FFC, {}) + Replaced(kHexData, "40", "41") + IhexEnd(), 2, "校验和错误：行中为 0x"},
    {"HexNoEndRecord", ImageFormat::IntelHex, kHexData + IhexData(0x8004, {1}), 2,
     "缺少文件结束记录"},
    {"HexLastLineCut", ImageFormat::IntelHex, kHexData + IhexData(0x8004, {1, 2, 3}).substr(0, 13),
     2, "长度字段为 3，而记录有 1 个"},
    {"HexNoColon", ImageFormat::IntelHex, kHexData.substr(1) + IhexEnd(), 1, "应以 ':' 开头"},
    {"HexNotADigit", ImageFormat::IntelHex, Replaced(kHexData, "10", "1G") + IhexEnd(), 1,
     "第11个字符'G'不是十六进制数字"},
    {"HexControlCharacter", ImageFormat::IntelHex, Replaced(kHexData, "10", "1\a") + IhexEnd(), 1,
     "（字节 0x07）不是十六进制数字"},
    {"HexOddDigits", ImageFormat::IntelHex, Replaced(kHexData, "\n", "0\n") + IhexEnd(), 1,
     "个数为奇数"},
    {"HexTooShort", ImageFormat::IntelHex, kHexData + ":00\n" + IhexEnd(), 2, "记录太短"},
    {"HexLengthField", ImageFormat::IntelHex,
     kHexData + Replaced(IhexData(0x8004, {1, 2}), ":02", ":03") + IhexEnd(), 2,
     "长度字段为 3，而记录有 2 个数据字节"},
    {"HexUnknownType", ImageFormat::IntelHex, kHexData + Ihex(0x06, 0, {1}) + IhexEnd(), 2,
     "未知的记录类型 0x06"},
    {"HexAddressRecordOfOneByte", ImageFormat::IntelHex,
     Ihex(0x04, 0, {0x00}) + kHexData + IhexEnd(), 1, "类型 0x04 的记录应有 2 个数据字节"},
    {"HexEndRecordWithData", ImageFormat::IntelHex, kHexData + Ihex(0x01, 0, {0}), 2,
     "类型 0x01 的记录应有 0 个数据字节"},
    {"HexBlankLineBetweenRecords", ImageFormat::IntelHex, kHexData + "\n" + IhexEnd(), 2, "空行"},
    {"HexRecordAfterTheEnd", ImageFormat::IntelHex, kHexData + IhexEnd() + IhexData(0x8010, {1}), 3,
     "文件结束记录（第2行）之后不应再有记录"},
    {"HexBelowTheFlash", ImageFormat::IntelHex, kHexData + IhexData(0x7FF0, {1, 2}) + IhexEnd(), 2,
     "数据从地址 0x00007FF0 开始，而设备的闪存从 0x00008000 开始", true},
    {"HexStraddlingTheFlashStart", ImageFormat::IntelHex, IhexData(0x7FFF, {1, 2}) + IhexEnd(), 1,
     "数据从地址 0x00007FFF 开始", true},
    {"HexSegmentBelowTheFlash", ImageFormat::IntelHex,
     IhexSegment(0x0700) + IhexData(0x0000, {1}) + IhexEnd(), 2, "0x00007000", true},
    {"HexPastTheLimit", ImageFormat::IntelHex,
     kHexData + IhexLinear(0x0002) + IhexData(0x7FFE, {1, 2}) + IhexEnd(), 3,
     "数据到地址 0x00027FFF 为止，超出长度上限：映像最多 131071 字节（0x00008000 至 0x00027FFE）"},
    {"HexOtherBytesAtOneAddress", ImageFormat::IntelHex,
     kHexData + IhexData(0x8003, {0x40, 0x50}) + IhexData(0x8002, {0x31}) + IhexEnd(), 3,
     "地址 0x00008002 的数据与第1行写入的不同"},
    {"SrecChecksum", ImageFormat::SRecord, Replaced(kSrecData, "40", "4F") + Srec(9, 0), 1,
     "校验和错误"},
    {"SrecNeitherEndNorCount", ImageFormat::SRecord, Srec(0, 0) + kSrecData, 2,
     "既无结束记录（S7、S8、S9）也无数据计数记录（S5、S6）"},
    {"SrecCountBehindMoreData", ImageFormat::SRecord, kSrecData + Srec(5, 1) + Srec(1, 0x8004, {1}),
     3, "既无结束记录"},
    {"SrecCountWrong", ImageFormat::SRecord, kSrecData + Srec(1, 0x8004, {1}) + Srec(5, 3), 3,
     "计数记录说有 3 条数据记录，而此前有 2 条"},
    {"SrecS4", ImageFormat::SRecord, kSrecData + Srec(9, 0).replace(1, 1, "4"), 2,
     "未知的记录类型 S4"},
    {"SrecNoS", ImageFormat::SRecord, kSrecData + ":00000001FF\n", 2, "应以 'S'"},
    {"SrecLengthField", ImageFormat::SRecord, Replaced(kSrecData, "S107", "S108") + Srec(9, 0), 1,
     "长度字段为 8，而其后有 7 个字节"},
    {"SrecShorterThanItsAddress", ImageFormat::SRecord, kSrecData + "S301FE\n", 2,
     "S3 记录至少要有 4 个地址字节"},
    {"SrecEndWithData", ImageFormat::SRecord, kSrecData + Srec(9, 0, {1}), 2, "S9 记录不应含数据"},
    {"SrecRecordAfterTheEnd", ImageFormat::SRecord, kSrecData + Srec(9, 0) + kSrecData, 3,
     "结束记录（第2行）之后不应再有记录"},
    {"SrecBlankLineBetweenRecords", ImageFormat::SRecord, kSrecData + "  \r\n" + Srec(9, 0), 2,
     "空行"},
    {"SrecBelowTheFlash", ImageFormat::SRecord, Srec(1, 0x0000, {1}) + Srec(9, 0), 1,
     "数据从地址 0x00000000 开始，而设备的闪存从 0x00008000 开始", true},
    {"SrecPastTheLimit", ImageFormat::SRecord, Srec(3, 0x00100000, {1}) + Srec(7, 0), 1,
     "超出长度上限", true},
    {"HexLinkedAtAChipsFlashAddress", ImageFormat::IntelHex,
     IhexLinear(0x0800) + IhexData(0x8000, {1, 2}) + IhexEnd(), 2,
     "数据到地址 0x08008001 为止，超出长度上限", true},
    {"SrecLinkedAtAChipsFlashAddress", ImageFormat::SRecord,
     Srec(3, 0x08008000, {1, 2}) + Srec(7, 0), 1, "数据到地址 0x08008001 为止，超出长度上限", true},
    {"HexEndOfFileByteBeforeTheEnd", ImageFormat::IntelHex, kHexData + "\x1A\n" + IhexEnd(), 2,
     "应以 ':' 开头"},
    {"HexByteOrderMarkInsideTheFile", ImageFormat::IntelHex, kHexData + "\xEF\xBB\xBF" + IhexEnd(),
     2, "应以 ':' 开头"},
    {"SrecEndOfFileByteWithoutTheEnd", ImageFormat::SRecord, kSrecData + "\x1A", 1, "既无结束记录"},
    {"SrecOtherBytesAtOneAddress", ImageFormat::SRecord,
     kSrecData + Srec(2, 0x8000, {0x11}) + Srec(9, 0), 2,
     "地址 0x00008000 的数据与第1行写入的不同"},
};

// Carries only the parameter. Each case builds its own image through Make, so the cases share no
// state and can run alone or in any order.
class BrokenFile : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenFile, IsRefusedAtItsLineAndLeavesNoImage) {
    const BrokenCase &c = GetParam();
    const Made made = Make(c.text, c.format);
    ASSERT_EQ(made.result.load, ImageLoad::Refused) << c.text;
    const std::string at = "第" + std::to_string(c.line) + "行：";
    // The line number has to open the message, so a refusal at the wrong line fails even when its
    // words are right.
    EXPECT_EQ(made.result.problem.rfind(at, 0), 0u) << made.result.problem;
    EXPECT_NE(made.result.problem.find(c.words), std::string::npos) << made.result.problem;
    EXPECT_EQ(made.image->length, 0u);
    // Many rows have good records ahead of the broken one. In HexNoEndRecord 0x10 to 0x40 belong
    // at offsets 0 to 3, and they must be gone as well, which a length of 0 alone would not show.
    EXPECT_TRUE(BufferZeroFrom(*made.image, 0)) << "no part of the image may stay";
    // Compared in every row, so a flag set without need fails too. HexStraddlingTheFlashStart
    // expects it although its second byte lies at 0x8000; HexPastTheLimit, whose record starts at
    // the last allowed address 0x27FFE and runs one byte over, expects it unset.
    EXPECT_EQ(made.result.outside_flash, c.outside_flash);
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenFile, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<BrokenCase> &info) {
                             // Names each case after its row instead of its index, so a filter can
                             // pick one out, as in
                             // Files/BrokenFile.IsRefusedAtItsLineAndLeavesNoImage/HexChecksum.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace image_files_test

// Our image of Intel HEX and S-record files that binutils' objcopy and srecord's srec_cat
// wrote, judged against what the same tools make of those files: `objcopy -O binary
// --gap-fill 0` and `srec_cat ... -fill 0x00`, byte for byte. The images are random bytes in
// pieces with gaps between them, at several addresses, so the files hold extended segment and
// linear records and 16-, 24- and 32-bit S-records.
#include "operations/image_files/image_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

// A piece of the image: its offset from the image's first byte (the device's 0x8000).
struct Piece {
    uint32_t offset;
    uint32_t size;
};

struct OracleCase {
    const char *name;
    std::vector<Piece> pieces;
    std::vector<std::string> srec_cat_output; // how srec_cat writes the pieces
    std::vector<std::string> objcopy_rewrite; // then objcopy rewrites the file so, if given
    ImageFormat format;                       // of the file in the end
    uint64_t flash_base = 0;
    uint16_t block_size = 1024;
};

void PrintTo(const OracleCase &c, std::ostream *out) {
    *out << c.name;
}

Bytes ReadBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

const std::vector<Piece> kGaps = {{0, 300}, {1000, 2000}, {0x7F80, 0x200}, {0x1F000, 0xF00}};
const std::vector<Piece> kBelow64KiB = {{0, 700}, {0x1000, 0x800}, {0x7000, 0xFFF}};
const std::vector<std::string> kHex = {"-intel"};
const std::vector<std::string> kSrec = {"-motorola"};

const OracleCase kCases[] = {
    {"HexInOnePiece", {{0, 5000}}, kHex, {}, ImageFormat::IntelHex},
    {"HexWithGapsAndLinearRecords", kGaps, kHex, {}, ImageFormat::IntelHex},
    {"HexWithGapsAndSegmentRecords",
     kGaps,
     {"-intel", "-address-length=3"},
     {},
     ImageFormat::IntelHex},
    {"HexInShortRecordsWithCrLf",
     kGaps,
     {"-intel", "-crlf", "-output-block-size=7"},
     {},
     ImageFormat::IntelHex},
    {"HexStartingAbove0x8000", {{0x400, 3000}, {0x5000, 10}}, kHex, {}, ImageFormat::IntelHex},
    {"HexByObjcopyWithSegmentRecords",
     kGaps,
     kSrec,
     {"-I", "srec", "-O", "ihex"},
     ImageFormat::IntelHex},
    {"HexByObjcopyLinkedAt0x08000000",
     kGaps,
     kSrec,
     {"-I", "srec", "-O", "ihex"},
     ImageFormat::IntelHex,
     0x08000000},
    {"HexOfTheLongestImageIn2048ByteBlocks",
     {{0, 262143}},
     kHex,
     {},
     ImageFormat::IntelHex,
     0,
     2048},
    {"S19WithACountAndNoEnd", kBelow64KiB, kSrec, {}, ImageFormat::SRecord},
    {"S19ByObjcopyWithAnEnd",
     kBelow64KiB,
     kHex,
     {"-I", "ihex", "-O", "srec"},
     ImageFormat::SRecord},
    {"S28WithGaps",
     kGaps,
     {"-motorola", "-address-length=3", "-execution-start-address=0x8000"},
     {},
     ImageFormat::SRecord},
    {"S37LinkedAt0x08000000",
     kGaps,
     {"-motorola", "-address-length=4"},
     {},
     ImageFormat::SRecord,
     0x08000000},
    {"S37ByObjcopyInLongRecords",
     kGaps,
     kHex,
     {"-I", "ihex", "-O", "srec", "--srec-forceS3", "--srec-len=64"},
     ImageFormat::SRecord},
};

class ToolsOracle : public ::testing::TestWithParam<OracleCase> {
protected:
    void SetUp() override {
        folder_ = qz_test::NewTempFolder("qz-image-oracle");
        ASSERT_FALSE(folder_.empty());
        seed_ = std::random_device{}();
        RecordProperty("seed", std::to_string(seed_));
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The pieces as random bytes, written as the case says; the file's path.
    std::string WriteFile(const OracleCase &c) {
        std::mt19937 random(seed_);
        std::vector<std::string> words = {"srec_cat"};
        const uint64_t start = c.flash_base + 0x8000;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            Bytes bytes(c.pieces[i].size);
            for (uint8_t &b : bytes)
                b = static_cast<uint8_t>(random());
            const std::string piece = folder_ + "/piece" + std::to_string(i) + ".bin";
            WriteBytes(piece, bytes);
            words.insert(words.end(),
                         {piece, "-binary", "-offset", Hex(start + c.pieces[i].offset)});
        }
        const std::string written = folder_ + "/written";
        words.insert(words.end(), {"-o", written});
        words.insert(words.end(), c.srec_cat_output.begin(), c.srec_cat_output.end());
        EXPECT_EQ(qz_test::RunProgram(words), 0) << qz_test::CommandText(words);
        if (c.objcopy_rewrite.empty())
            return written;
        std::vector<std::string> rewrite = {"objcopy"};
        rewrite.insert(rewrite.end(), c.objcopy_rewrite.begin(), c.objcopy_rewrite.end());
        rewrite.insert(rewrite.end(), {written, folder_ + "/rewritten"});
        EXPECT_EQ(qz_test::RunProgram(rewrite), 0) << qz_test::CommandText(rewrite);
        return folder_ + "/rewritten";
    }

    std::string folder_;
    unsigned seed_ = 0;
};

TEST_P(ToolsOracle, OurImageIsWhatObjcopyAndSrecCatMakeOfTheFile) {
    const OracleCase &c = GetParam();
    SCOPED_TRACE("random bytes from seed " + std::to_string(seed_));
    const std::string file = WriteFile(c);
    const std::string text = [&] {
        const Bytes bytes = ReadBytes(file);
        return std::string(bytes.begin(), bytes.end());
    }();
    ASSERT_FALSE(text.empty());

    auto image = std::make_unique<FirmwareImage>();
    image->block_size = c.block_size;
    ImageFileSettings settings;
    settings.format = c.format;
    settings.flash_base = c.flash_base;
    const ImageFileResult result = ImageFromContent(text, settings, image.get());
    ASSERT_EQ(result.load, ImageLoad::Loaded) << result.problem;
    const Bytes ours(image->bytes, image->bytes + image->length);

    // srec_cat: the file's span filled with zeros, moved so that the device's 0x8000 is the
    // binary's first byte (what lies before the file's first record is zero too).
    const std::string input_format = c.format == ImageFormat::IntelHex ? "-intel" : "-motorola";
    const std::string by_srec_cat = folder_ + "/by-srec_cat.bin";
    const std::vector<std::string> srec_cat = {
        "srec_cat",   "(",         file,      input_format,
        "-fill",      "0x00",      "-over",   file,
        input_format, ")",         "-offset", "-" + Hex(c.flash_base + 0x8000),
        "-o",         by_srec_cat, "-binary"};
    ASSERT_EQ(qz_test::RunProgram(srec_cat), 0) << qz_test::CommandText(srec_cat);
    EXPECT_TRUE(ours == ReadBytes(by_srec_cat))
        << "differs from " << qz_test::CommandText(srec_cat);

    // objcopy: the file's data from its lowest address on, gaps filled with zeros.
    const std::string by_objcopy = folder_ + "/by-objcopy.bin";
    const std::vector<std::string> objcopy = {
        "objcopy", "-I",     c.format == ImageFormat::IntelHex ? "ihex" : "srec",
        "-O",      "binary", "--gap-fill",
        "0",       file,     by_objcopy};
    ASSERT_EQ(qz_test::RunProgram(objcopy), 0) << qz_test::CommandText(objcopy);
    const uint32_t lead = c.pieces.front().offset;
    const Bytes tail(ours.begin() + std::min<size_t>(lead, ours.size()), ours.end());
    EXPECT_TRUE(tail == ReadBytes(by_objcopy)) << "differs from " << qz_test::CommandText(objcopy);
    EXPECT_TRUE(std::all_of(ours.begin(), ours.begin() + std::min<size_t>(lead, ours.size()),
                            [](uint8_t b) { return b == 0; }));

    const Piece &last = c.pieces.back();
    EXPECT_EQ(image->length, last.offset + last.size) << "the highest address written + 1";
}

INSTANTIATE_TEST_SUITE_P(Files, ToolsOracle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OracleCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

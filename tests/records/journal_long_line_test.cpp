// A journal with one enormous line, as a crash can leave one (megabytes of NULs where the last
// lines were, or junk with no newline for a long way): `qz-flash log` passes the line over as
// unreadable, saying so, without ever holding it, and reads the records after it.
#include "records/journal.h"
#include "records/line_reader.h"
#include "tests/flash/flash_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <ostream>

namespace {

using flash_test::FlashRun;
using flash_test::Lines;
using flash_test::RunFlash;

constexpr uint64_t kMiB = 1 << 20;

// A folder of the test's, removed with its journals of many megabytes.
class Folder {
public:
    Folder() : path_(qz_test::NewTempFolder("qz-long-line")) {}
    ~Folder() { std::filesystem::remove_all(path_); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

AttemptRecord Record(int n) {
    AttemptRecord r;
    char id[64];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    r.attempt = id;
    r.started = "2026-12-16T10:15:45.123Z";
    r.ended = "2026-12-16T10:15:54.923Z";
    r.station = "line-3";
    r.slot = r.port = "COM7";
    r.model = "QZ-Kite";
    r.file = "fw.bin";
    r.file_size = 100352;
    r.file_sha256 = std::string(64, 'a');
    r.block_size = 1024;
    r.baud = 115200;
    r.result = "upgraded";
    r.tool_version = "2.0.0.4";
    return r;
}

// A journal as a piece at a time: records' lines and long runs of one byte.
class JournalFile {
public:
    explicit JournalFile(const std::string &path) : file_(std::fopen(path.c_str(), "wb")) {}
    ~JournalFile() { Close(); }
    void Add(const AttemptRecord &record) { Write(JournalLine(record)); }
    void Add(const std::string &bytes) { Write(bytes); }
    void Run(char byte, uint64_t count) {
        const std::string chunk(kMiB, byte);
        for (uint64_t left = count; left > 0; left -= std::min<uint64_t>(left, chunk.size()))
            std::fwrite(chunk.data(), 1, std::min<uint64_t>(left, chunk.size()), file_);
    }
    void Close() {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
    }

private:
    void Write(const std::string &bytes) { std::fwrite(bytes.data(), 1, bytes.size(), file_); }
    std::FILE *file_;
};

struct LongLineCase {
    const char *name;
    char byte;        // what the long line is made of
    uint64_t length;  // its bytes
    bool newline;     // it ends in a newline and records follow it, or it ends the file
    const char *said; // on stderr, after "第 2 行"
};

void PrintTo(const LongLineCase &c, std::ostream *out) {
    *out << c.name;
}

const LongLineCase kLongLines[] = {
    {"NulsFromACrash", '\0', 64 * kMiB, true,
     " 过长（67108864 字节，一行最多 1048576 字节），无法解读"},
    {"TextWithNoNewlineForLong", 'x', 3 * kMiB, true, " 过长（3145728 字节"},
    {"JustOverTheLimit", 'x', kLongestJournalLine + 1, true, " 过长（1048577 字节"},
    {"JustAtTheLimitIsReadAndIsNoRecord", 'x', kLongestJournalLine, true, " 无法解读"},
    {"NulsThatEndTheFile", '\0', 64 * kMiB, false, " 不完整（缺少换行）"},
};

class LongJournalLine : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongJournalLine, IsPassedOverWithoutBeingHeldAndTheRecordsAroundItAreRead) {
    const LongLineCase &c = GetParam();
    Folder folder;
    const std::string journal = folder.path() + "/attempts.jsonl";
    JournalFile file(journal);
    file.Add(Record(0));
    file.Run(c.byte, c.length);
    if (c.newline) {
        file.Add("\n");
        file.Add(Record(1));
        file.Add(Record(2));
    }
    file.Close();

    const FlashRun run = RunFlash({"log", "--log", journal, "--json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> attempts;
    for (const std::string &line : Lines(run.out))
        attempts.push_back(nlohmann::json::parse(line).at("attempt"));
    const std::vector<std::string> expected =
        c.newline
            ? std::vector<std::string>{Record(0).attempt, Record(1).attempt, Record(2).attempt}
            : std::vector<std::string>{Record(0).attempt};
    EXPECT_EQ(attempts, expected);
    EXPECT_NE(run.err.find(journal + " 第 2 行" + c.said), std::string::npos) << run.err;
    // The line is never held: the program's whole memory stays well under what one copy of
    // the longest line here would take (a sanitizer's own memory would be what this measures).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(run.peak_kb, 24 * 1024) << "the line is " << c.length / 1024 << " KB";
#endif
}

INSTANTIATE_TEST_SUITE_P(Journals, LongJournalLine, ::testing::ValuesIn(kLongLines),
                         [](const ::testing::TestParamInfo<LongLineCase> &info) {
                             return std::string(info.param.name);
                         });

// A reader that must not lose a line (the factory database's forwarder) is told of the long
// one with its length and where it ends, its text left out; the offsets go on right after it.
TEST(LongJournalLine, AKeepingReaderGetsItsPlaceAndLengthButNotItsText) {
    Folder folder;
    const std::string journal = folder.path() + "/attempts.jsonl";
    JournalFile file(journal);
    file.Add(Record(0));
    file.Run('\0', 3 * kMiB);
    file.Add("\n");
    file.Add(Record(1));
    file.Close();
    const uint64_t first = JournalLine(Record(0)).size();

    JournalReader reader;
    std::vector<SkippedLine> skipped;
    reader.KeepUnreadable([&](const SkippedLine &line) { skipped.push_back(line); });
    ASSERT_EQ(reader.Open(journal, first, nullptr), "");
    JournalEntry entry;
    ASSERT_TRUE(reader.Next(&entry));
    EXPECT_EQ(entry.record.attempt, Record(1).attempt);
    EXPECT_EQ(entry.end, first + 3 * kMiB + 1 + JournalLine(Record(1)).size());
    EXPECT_FALSE(reader.Next(&entry));
    EXPECT_EQ(reader.NextOffset(), entry.end);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_TRUE(skipped[0].too_long);
    EXPECT_EQ(skipped[0].text, "");
    EXPECT_EQ(skipped[0].length, 3 * kMiB);
    EXPECT_EQ(skipped[0].end, first + 3 * kMiB + 1);
}

} // namespace

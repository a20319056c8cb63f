// The journal on a disk that fills up (a small tmpfs): an append that only partly fits is
// taken back and reported, so the journal keeps ending in a whole line, and the appends after
// the space comes back, from this writer or another one, stay readable.
#include "records/journal.h"
#include "tests/support/small_disk.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

AttemptRecord Record(const std::string &attempt) {
    AttemptRecord r;
    r.attempt = attempt;
    r.started = "2026-12-16T10:15:45.123Z";
    r.ended = "2026-12-16T10:15:54.923Z";
    r.station = "line-3";
    r.slot = "COM7";
    r.result = "upgraded";
    r.reason = "固件程序升级成功！ 已成功运行程序！ 如需再次连接请先断电！";
    r.seconds = 9.8;
    return r;
}

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk_.Unavailable().empty())
            GTEST_SKIP() << disk_.Unavailable();
        path_ = disk_.Folder() + "/attempts.jsonl";
    }

    uint64_t Size() const { return std::filesystem::file_size(path_); }

    std::string Ids(std::string *warned) const {
        std::FILE *warnings = std::tmpfile();
        std::string error, ids;
        for (const AttemptRecord &record : ReadJournal(path_, &error, warnings))
            ids += record.attempt + " ";
        EXPECT_EQ(error, "");
        std::rewind(warnings);
        char chunk[4096];
        warned->clear();
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, warnings)) > 0;)
            warned->append(chunk, n);
        std::fclose(warnings);
        return ids;
    }

    qz_test::SmallDisk disk_{64 * 1024};
    std::string path_;
};

TEST_F(FullDisk, AShortAppendIsTakenBackAndTheAppendsAfterItStayWhole) {
    Journal writer, other; // `other`: a second writer of the same journal, as another process
    ASSERT_EQ(writer.Open(path_), "");
    ASSERT_EQ(other.Open(path_), "");
    // The first line ends 100 bytes before the end of its page: the next line fits in part.
    AttemptRecord first = Record("id-0");
    first.reason.append(4096 - 100 - JournalLine(first).size(), 'x');
    ASSERT_EQ(writer.Append(first), "");
    ASSERT_EQ(Size(), 3996u);
    disk_.Fill();

    const std::string reason = writer.Append(Record("id-1"));
    EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
    EXPECT_NE(reason.find(path_), std::string::npos) << reason;
    EXPECT_EQ(Size(), 3996u) << "the part that fitted is taken back";
    EXPECT_NE(other.Append(Record("id-2")), "") << "the other writer fails alike";
    EXPECT_EQ(Size(), 3996u);

    disk_.Free();
    EXPECT_EQ(writer.Append(Record("id-3")), "");
    EXPECT_EQ(other.Append(Record("id-4")), "");
    std::string warned;
    EXPECT_EQ(Ids(&warned), "id-0 id-3 id-4 ");
    EXPECT_EQ(warned, "") << "no line cut short or run together";
}

} // namespace

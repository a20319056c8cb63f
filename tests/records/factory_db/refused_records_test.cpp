// The side file of refused records as two processes may change it at once: a station's
// forwarder appending while a `forward` by hand tries them again.
#include "records/factory_db/refused_file.h"
#include "records/factory_db/refused_records.h"
#include "tests/records/factory_db/records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/resource.h>

using namespace factory_test;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryMeasured = false; // a sanitizer's own memory is what it would measure
#else
constexpr bool kMemoryMeasured = true;
#endif

class RefusedRecords : public ::testing::Test {
protected:
    std::vector<std::string> KeptAttempts() const {
        std::vector<std::string> attempts;
        std::ifstream in(RefusedRecordsPath(journal_));
        for (std::string line; std::getline(in, line);) {
            RefusedEntry entry;
            attempts.push_back(ParseRefusedEntry(line, &entry) ? entry.record.attempt : line);
        }
        return attempts;
    }

    static RefusedEntry Entry(int n) {
        return RefusedRecord(MakeRecord(n), "refused " + std::to_string(n));
    }

    TempFolder folder_;
    const std::string journal_ = folder_.path() + "/attempts.jsonl";
};

TEST_F(RefusedRecords, ARetryKeepsWhatItKeptAndWhatWasAppendedMeanwhile) {
    ASSERT_EQ(AppendRefused(journal_, {Entry(0), Entry(1), Entry(2)}), "");
    RefusedRetry retry;
    ASSERT_TRUE(retry.Open(journal_));
    RefusedEntry entry;
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(retry.Next(&entry));
        EXPECT_EQ(entry.reason, "refused " + std::to_string(n));
        if (n == 1)
            retry.Keep(entry); // refused again; 0 and 2 went in
    }
    ASSERT_EQ(AppendRefused(journal_, {Entry(3)}), ""); // another forwarder, meanwhile
    EXPECT_FALSE(retry.Next(&entry)) << "what was appended is not this pass's";
    ASSERT_EQ(retry.Commit(), "");
    EXPECT_EQ(KeptAttempts(),
              (std::vector<std::string>{MakeRecord(1).attempt, MakeRecord(3).attempt}));
    EXPECT_EQ(CountRefusedRecords(journal_), 2u);

    RefusedRetry all_in;
    ASSERT_TRUE(all_in.Open(journal_));
    while (all_in.Next(&entry)) {
    }
    ASSERT_EQ(all_in.Commit(), "");
    EXPECT_FALSE(std::ifstream(RefusedRecordsPath(journal_))) << "an empty side file is removed";
    EXPECT_EQ(CountRefusedRecords(journal_), 0u);
}

TEST_F(RefusedRecords, ARewriteAnotherMadeMeanwhileStandsAndLinesNotOursAreKept) {
    ASSERT_EQ(AppendRefused(journal_, {Entry(0)}), "");
    std::ofstream(RefusedRecordsPath(journal_), std::ios::app) << "written by hand\n";
    RefusedRetry first, second;
    ASSERT_TRUE(first.Open(journal_));
    ASSERT_TRUE(second.Open(journal_));
    RefusedEntry entry;
    ASSERT_TRUE(second.Next(&entry));
    second.Keep(entry);
    EXPECT_FALSE(second.Next(&entry));
    ASSERT_EQ(second.Commit(), "");
    // The first pass put entry 0 in the table and keeps nothing: the second's file stands.
    while (first.Next(&entry)) {
    }
    ASSERT_EQ(first.Commit(), "");
    EXPECT_EQ(KeptAttempts(), (std::vector<std::string>{MakeRecord(0).attempt, "written by hand"}));
}

// A side file a crash left with megabytes of NULs in it, and a long last line cut short: each
// is kept as it is, copied a piece at a time, never held whole; the entries around them are
// read.
TEST_F(RefusedRecords, LinesTooLongToBeEntriesAreKeptAsTheyAreWithoutBeingHeld) {
    constexpr size_t kLineMb = 32;
    const std::string side = RefusedRecordsPath(journal_);
    const auto run = [&side](char byte) {
        std::ofstream out(side, std::ios::app | std::ios::binary);
        const std::string megabyte(1 << 20, byte);
        for (size_t i = 0; i < kLineMb; ++i)
            out << megabyte;
    };
    ASSERT_EQ(AppendRefused(journal_, {Entry(0)}), "");
    run('\0');
    std::ofstream(side, std::ios::app) << "\n" << RefusedEntryLine(Entry(1));
    run('x'); // the last line, cut short
    const auto peak_kb = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    const long before = peak_kb();

    RefusedRetry retry;
    ASSERT_TRUE(retry.Open(journal_));
    RefusedEntry entry;
    ASSERT_TRUE(retry.Next(&entry));
    EXPECT_EQ(entry.record.attempt, MakeRecord(0).attempt);
    ASSERT_TRUE(retry.Next(&entry));
    EXPECT_EQ(entry.record.attempt, MakeRecord(1).attempt);
    EXPECT_FALSE(retry.Next(&entry));
    ASSERT_EQ(retry.Commit(), ""); // both entries went in; the long lines stay
    // At most what an entry may take (8 MB), not the line.
    if (kMemoryMeasured) {
        EXPECT_LT(peak_kb() - before, static_cast<long>(kLineMb * 1024 * 3 / 8));
    }

    std::ifstream kept(side, std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(kept, line));
    EXPECT_EQ(line, std::string(kLineMb << 20, '\0'));
    ASSERT_TRUE(std::getline(kept, line));
    EXPECT_EQ(line, std::string(kLineMb << 20, 'x'));
    EXPECT_FALSE(std::getline(kept, line));
}

} // namespace

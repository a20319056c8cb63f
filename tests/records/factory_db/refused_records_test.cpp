// The side file of refused records as two processes may change it at once: a station's
// forwarder appending while a `forward` by hand tries them again.
#include "records/factory_db/refused_file.h"
#include "records/factory_db/refused_records.h"
#include "tests/records/factory_db/records.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace factory_test;

namespace {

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

} // namespace

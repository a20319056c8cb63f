// The journal in the process: a record's line and back, lines cut short or garbled skipped
// with a word, offsets a reader goes on from, times read and written in one form, CSV fields.
#include "records/attempt_record.h"
#include "records/journal.h"
#include "records/reports/log_output.h"
#include "records/reports/log_report.h"
#include "records/system_facts.h"
#include "records/utc_time.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

AttemptRecord Sample(const std::string &attempt, const std::string &slot = "COM7") {
    AttemptRecord r;
    r.attempt = attempt;
    r.started = "2026-12-16T10:15:45.123Z";
    r.ended = "2026-12-16T10:15:54.923Z";
    r.station = "line-3";
    r.slot = slot;
    r.port = "COM7";
    r.device_path = "/dev/ttyUSB0";
    r.usb_vid = "0403";
    r.usb_pid = "6001";
    r.usb_serial = "A12B3C";
    r.usb_path = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    r.model = "QZ-Kite";
    r.device_version = "1.05";
    r.file = "固件 v2.bin";
    r.file_size = 100352;
    r.file_sha256 = std::string(64, 'a');
    r.file_crc16 = 0xBEEF;
    r.image_size = 99000;
    r.image_sha256 = std::string(64, 'c');
    r.image_format = "srec";
    r.block_size = 1024;
    r.baud = 115200;
    r.result = "transfer-failed";
    r.exit = 5;
    r.reason = "第20块数据发送失败：设备无应答！";
    r.resends = 5;
    r.seconds = 9.8;
    r.tool_version = "2.0.0.4";
    return r;
}

bool Same(const AttemptRecord &a, const AttemptRecord &b) {
    return ToJson(a) == ToJson(b);
}

class TempJournal : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = qz_test::NewTempFolder("qz-journal");
        ASSERT_FALSE(folder_.empty());
        path_ = folder_ + "/attempts.jsonl";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void WriteRaw(const std::string &bytes) {
        std::ofstream(path_, std::ios::binary | std::ios::app) << bytes;
    }
    // Reads the journal; the warnings written are returned in *warned.
    std::vector<AttemptRecord> Read(std::string *warned) {
        std::FILE *warnings = std::tmpfile();
        std::string error;
        const std::vector<AttemptRecord> records = ReadJournal(path_, &error, warnings);
        EXPECT_EQ(error, "");
        std::rewind(warnings);
        char chunk[4096];
        warned->clear();
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, warnings)) > 0;)
            warned->append(chunk, n);
        std::fclose(warnings);
        return records;
    }

    std::string folder_, path_;
};

TEST(AttemptRecordJson, ComesBackAsItWent) {
    const AttemptRecord sent = Sample("0b7e5d2c-9a3f-4c1e-8d2b-6f4a1c3e5b7d");
    AttemptRecord back;
    ASSERT_TRUE(FromJson(nlohmann::json::parse(ToJson(sent).dump()), &back));
    EXPECT_TRUE(Same(sent, back)) << ToJson(back).dump();
    EXPECT_EQ(back.file_crc16, 0xBEEF);
    EXPECT_EQ(back.file_size, 100352u);
    EXPECT_EQ(back.file, "固件 v2.bin");
    EXPECT_EQ(back.image_size, 99000u);
    EXPECT_EQ(back.image_format, "srec");
}

TEST(AttemptRecordJson, AnUnknownTextIsNullAndEveryKeyIsThere) {
    AttemptRecord record;
    record.attempt = "0b7e5d2c-9a3f-4c1e-8d2b-6f4a1c3e5b7d";
    const nlohmann::json object = ToJson(record);
    EXPECT_EQ(object.size(), ToJson(Sample("x")).size()) << "the same keys on every line";
    for (const char *key : {"port", "usb_vid", "usb_serial", "device_version", "file_sha256",
                            "image_size", "image_sha256", "image_format"})
        EXPECT_TRUE(object.at(key).is_null()) << key;
    EXPECT_EQ(object.at("file_size"), 0);
    AttemptRecord back = Sample("other");
    ASSERT_TRUE(FromJson(object, &back));
    EXPECT_EQ(back.port, "");
    EXPECT_EQ(back.model, "");
}

TEST(AttemptRecordJson, RefusesWhatIsNoRecordAndLeavesTheTargetAlone) {
    const nlohmann::json good = ToJson(Sample("id-1"));
    struct Case {
        const char *what;
        nlohmann::json object;
    };
    std::vector<Case> cases = {{"not an object", nlohmann::json::array()},
                               {"no attempt", good},
                               {"a number for a text", good},
                               {"a text for a number", good},
                               {"a crc beyond 16 bits", good},
                               {"a negative size", good}};
    cases[1].object.erase("attempt");
    cases[2].object["reason"] = 5;
    cases[3].object["exit"] = "5";
    cases[4].object["file_crc16"] = 70000;
    cases[5].object["file_size"] = -1;
    for (const Case &c : cases) {
        AttemptRecord target = Sample("untouched");
        EXPECT_FALSE(FromJson(c.object, &target)) << c.what;
        EXPECT_EQ(target.attempt, "untouched") << c.what;
    }
    nlohmann::json older = good;
    for (const char *key : {"image_size", "image_sha256", "image_format"})
        older.erase(key);
    AttemptRecord read;
    ASSERT_TRUE(FromJson(older, &read)) << "an older tool's record, without its image";
    EXPECT_EQ(read.image_size, 0u);
    EXPECT_EQ(read.image_format, "");
    nlohmann::json newer = good;
    newer["operator"] = "Li";
    AttemptRecord target;
    EXPECT_TRUE(FromJson(newer, &target)) << "a newer tool's extra key is ignored";
}

TEST_F(TempJournal, RecordsComeBackInTheOrderTheyWereAppended) {
    Journal journal;
    ASSERT_EQ(journal.Open(folder_ + "/made/on/the/way/attempts.jsonl"), "");
    path_ = journal.Path();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(journal.Append(Sample("id-" + std::to_string(i))), "");
    std::string warned;
    const std::vector<AttemptRecord> records = Read(&warned);
    ASSERT_EQ(records.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(records[i].attempt, "id-" + std::to_string(i));
    EXPECT_EQ(warned, "");
}

TEST_F(TempJournal, ATornLastLineIsSkippedWithAWordNamingFileAndLine) {
    WriteRaw(JournalLine(Sample("id-1")) + JournalLine(Sample("id-2")));
    const std::string whole = JournalLine(Sample("id-3"));
    WriteRaw(whole.substr(0, whole.size() - 1)); // a complete object, but no newline yet
    std::string warned;
    const std::vector<AttemptRecord> records = Read(&warned);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].attempt, "id-2");
    EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), 1) << warned;
    EXPECT_NE(warned.find(path_ + " 第 3 行"), std::string::npos) << warned;
}

TEST_F(TempJournal, AGarbledLineIsSkippedAndTheRestRead) {
    WriteRaw(JournalLine(Sample("id-1")) + "{\"attempt\": \"id-x\", \"exit\": \n" + "\n" +
             JournalLine(Sample("id-2")));
    std::string warned;
    const std::vector<AttemptRecord> records = Read(&warned);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].attempt, "id-2");
    EXPECT_NE(warned.find(path_ + " 第 2 行"), std::string::npos) << warned;
    EXPECT_EQ(warned.find("第 3 行"), std::string::npos) << "an empty line says nothing";
}

TEST_F(TempJournal, AnAppendAfterATornLineStaysWhole) {
    const std::string torn = JournalLine(Sample("id-1")).substr(0, 40);
    WriteRaw(torn);
    {
        Journal journal;
        ASSERT_EQ(journal.Open(path_), "");
        ASSERT_EQ(journal.Append(Sample("id-2")), "");
    }
    std::string warned;
    const std::vector<AttemptRecord> records = Read(&warned);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].attempt, "id-2");
    EXPECT_NE(warned.find("第 1 行"), std::string::npos) << warned;
}

TEST_F(TempJournal, AReaderGoesOnFromTheOffsetItReached) {
    const std::string first = JournalLine(Sample("id-1")), second = JournalLine(Sample("id-2"));
    WriteRaw(first + "garbage\n" + second);
    JournalRead read = ReadJournalFrom(path_, 0, nullptr);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].end, first.size());
    EXPECT_EQ(read.entries[1].end, first.size() + 8 + second.size());
    EXPECT_EQ(read.next, read.entries[1].end);

    const std::string half = JournalLine(Sample("id-3"));
    WriteRaw(half.substr(0, 30));
    read = ReadJournalFrom(path_, read.next, nullptr);
    EXPECT_TRUE(read.entries.empty());
    EXPECT_EQ(read.next, first.size() + 8 + second.size()) << "a torn line is not passed over";
    WriteRaw(half.substr(30));
    read = ReadJournalFrom(path_, read.next, nullptr);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].record.attempt, "id-3");
}

TEST_F(TempJournal, AMissingFileIsAnErrorWithTheSystemsReason) {
    std::string error;
    EXPECT_TRUE(ReadJournal(folder_ + "/none.jsonl", &error, nullptr).empty());
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST_F(TempJournal, AJournalThatCannotBeMadeIsRefusedWithTheReason) {
    WriteRaw("");
    Journal journal;
    const std::string reason = journal.Open(path_ + "/below-a-file.jsonl");
    EXPECT_NE(reason.find(path_ + "/below-a-file.jsonl"), std::string::npos) << reason;
    EXPECT_NE(reason.find("Not a directory"), std::string::npos) << reason;
}

TEST(DefaultJournalPath, FollowsTheDataHomeElseTheHome) {
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char *data = std::getenv("XDG_DATA_HOME");
    const std::string saved_data = data ? data : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(DefaultJournalPath(), "/srv/data/qz-firmware-upgrade/attempts.jsonl");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/li", 1);
    EXPECT_EQ(DefaultJournalPath(), "/home/li/.local/share/qz-firmware-upgrade/attempts.jsonl");
    setenv("HOME", saved_home.c_str(), 1);
    if (data)
        setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
}

TEST(SystemFacts, Sha256OfAKnownVectorAndFreshIds) {
    const std::string abc = "abc";
    EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t *>(abc.data()), abc.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string a = NewAttemptId(), b = NewAttemptId();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef-"), std::string::npos) << a;
}

TEST(UtcTime, WritesMillisecondsAndReadsDatesAndTimesIntoTheSameForm) {
    EXPECT_EQ(UtcIso8601(std::chrono::system_clock::time_point(std::chrono::milliseconds(
                  1797416145123LL))),
              "2026-12-16T10:15:45.123Z");
    const std::vector<std::pair<std::string, std::string>> good = {
        {"2026-12-01", "2026-12-01T00:00:00.000Z"},
        {"2026-12-01T08:30:00Z", "2026-12-01T08:30:00.000Z"},
        {"2026-12-01T08:30:00.5Z", "2026-12-01T08:30:00.500Z"},
        {"2026-12-01T08:30", "2026-12-01T08:30:00.000Z"},
        {"2026-12-01T08:30:00+08:00", "2026-12-01T00:30:00.000Z"},
        {"2024-02-29", "2024-02-29T00:00:00.000Z"}};
    for (const auto &[text, iso] : good) {
        std::string read;
        EXPECT_TRUE(ParseUtcTime(text, &read)) << text;
        EXPECT_EQ(read, iso) << text;
    }
    for (const char *bad : {"", "yesterday", "2026-13-01", "2026-02-29", "2026-04-31",
                            "2026-12-01T25:00:00Z", "2026-12-1", "2026-12-01T08:30:00Q",
                            "20261201"}) {
        std::string read;
        EXPECT_FALSE(ParseUtcTime(bad, &read)) << bad;
    }
}

TEST(LogFilter, KeepsTheOrderAndLetsThroughWhatMatchesEveryGivenCondition) {
    std::vector<AttemptRecord> records = {Sample("a", "COM7"), Sample("b", "COM8"),
                                          Sample("c", "COM7"), Sample("d", "COM7")};
    records[0].started = "2026-11-30T23:59:59.999Z";
    records[2].result = "upgraded";
    records[3].result = "upgraded";
    const auto ids = [](const std::vector<AttemptRecord> &shown) {
        std::string text;
        for (const AttemptRecord &r : shown)
            text += r.attempt;
        return text;
    };
    EXPECT_EQ(ids(FilterRecords(records, {})), "abcd");
    EXPECT_EQ(ids(FilterRecords(records, {"2026-12-01T00:00:00.000Z", "", ""})), "bcd");
    EXPECT_EQ(ids(FilterRecords(records, {"", "com7", ""})), "acd");
    EXPECT_EQ(ids(FilterRecords(records, {"", "COM7", "upgraded"})), "cd");
    EXPECT_EQ(ids(FilterRecords(records, {"", "COM9", ""})), "");
}

TEST(LogOutput, CsvQuotesCommasQuotesAndLineBreaksOnly) {
    EXPECT_EQ(CsvField("plain 文本"), "plain 文本");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"no\""), "\"say \"\"no\"\"\"");
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
}

TEST(LogOutput, YieldCountsUpgradedAttemptsPerSlotAndInAll) {
    std::vector<AttemptRecord> records = {Sample("a", "COM7"), Sample("b", "COM8"),
                                          Sample("c", "COM7")};
    records[0].result = "upgraded";
    records[1].result = "verified";
    const std::vector<Yield> yields = YieldOf(records);
    ASSERT_EQ(yields.size(), 3u);
    EXPECT_EQ(yields[0].slot, "COM7");
    EXPECT_EQ(yields[0].upgraded, 1);
    EXPECT_EQ(yields[0].attempts, 2);
    EXPECT_EQ(yields[1].upgraded, 0) << "a verify is no upgrade";
    EXPECT_EQ(yields[2].upgraded, 1);
    EXPECT_EQ(yields[2].attempts, 3);
}

} // namespace

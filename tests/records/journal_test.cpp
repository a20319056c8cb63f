// The journal in the process: a record's line and back, lines cut short or garbled skipped
// with a word, offsets a reader goes on from, appends on a disk that fills up, times read and
// written in one form, the filter, CSV fields and the table's cells.
#include "records/attempt_record.h"
#include "records/journal.h"
#include "records/record_line.h"
#include "records/reports/log_output.h"
#include "records/reports/log_report.h"
#include "records/system_facts.h"
#include "records/utc_time.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// A failed attempt with its text and number fields filled in. The RecordLine test searches the
// written line for some of these values literally, such as "exit":5, "file_size":100352 and 48879
// (0xBEEF), so a value changed here must be changed there too. The port stays COM7 whatever slot
// is asked for.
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

// Compares through ToJson, so a field that ToJson left out would not be noticed here.
bool Same(const AttemptRecord &a, const AttemptRecord &b) {
    return ToJson(a) == ToJson(b);
}

class TempJournal : public ::testing::Test {
protected:
    // Only names the journal: the file does not exist until a test writes it, so a test can also
    // begin without one.
    void SetUp() override {
        folder_ = qz_test::NewTempFolder("qz-journal");
        ASSERT_FALSE(folder_.empty());
        path_ = folder_ + "/attempts.jsonl";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Goes round the Journal class, so a test can leave torn or garbled lines. The temporary
    // stream closes at the end of the statement, which puts the bytes in the file before the next
    // read.
    void WriteRaw(const std::string &bytes) {
        std::ofstream(path_, std::ios::binary | std::ios::app) << bytes;
    }
    // Reads the journal; the warnings written are returned in *warned.
    std::vector<AttemptRecord> Read(std::string *warned) {
        // The reader writes its warnings to a C stream, so a temporary file collects them and is
        // read back afterwards.
        std::FILE *warnings = std::tmpfile();
        std::string error;
        const std::vector<AttemptRecord> records = ReadJournal(path_, &error, warnings);
        // A journal that cannot be read fails the test here; the test for a missing file therefore
        // calls ReadJournal directly.
        EXPECT_EQ(error, "");
        // Besides going back to the start, this is the positioning call that C requires between
        // writing a stream and reading it.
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
    // Goes through dump and parse, so the text form is checked as well as the object.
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
    // Compares the number of keys with that of a filled record: an unknown value must be written
    // as null, not left out.
    EXPECT_EQ(object.size(), ToJson(Sample("x")).size()) << "the same keys on every line";
    // image_size is a number and yet null when unknown, unlike file_size, which is written as 0.
    for (const char *key : {"port", "usb_vid", "usb_serial", "device_version", "file_sha256",
                            "image_size", "image_sha256", "image_format"})
        EXPECT_TRUE(object.at(key).is_null()) << key;
    EXPECT_EQ(object.at("file_size"), 0);
    // Starts from a filled record, so the empty texts below show that null overwrites what the
    // target held before.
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
    // All but the first case start as copies of the good record and are spoilt below by index, so
    // this order and those indexes must be kept in step.
    std::vector<Case> cases = {{"not an object", nlohmann::json::array()},
                               {"no attempt", good},
                               {"a number for a text", good},
                               {"a text for a number", good},
                               {"a crc beyond 16 bits", good},
                               {"a negative size", good}};
    cases[1].object.erase("attempt");
    cases[2].object["reason"] = 5;
    cases[3].object["exit"] = "5";
    // The largest value that fits in 16 bits is 65535.
    cases[4].object["file_crc16"] = 70000;
    cases[5].object["file_size"] = -1;
    for (const Case &c : cases) {
        // The target has an id of its own, which shows whether a refused object was partly copied
        // into it.
        AttemptRecord target = Sample("untouched");
        EXPECT_FALSE(FromJson(c.object, &target)) << c.what;
        EXPECT_EQ(target.attempt, "untouched") << c.what;
    }
    // The three image keys may be missing from a record, and are then read as 0 or empty. A
    // missing attempt, in contrast, is refused above.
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

// One journal line as another program or a damaged disk may have left it, and what reading
// it must give: no record, or the sample record with one field as the line has it.
struct LineRow {
    const char *what;
    std::string text;
    // What RecordFromLine must return for the text.
    bool read;
    const char *field = nullptr; // the field that differs from the sample's, if any
    // Goes into the expected JSON, so nullptr here means a text read as empty, which ToJson writes
    // as null.
    nlohmann::json value = nullptr;
};

TEST(RecordLine, EachLineGivesItsRecordOrNone) {
    const AttemptRecord sample = Sample("id-1");
    const std::string line = ToJson(sample).dump();
    // Changes the first match only, so replacing "{" puts new keys at the very front of the line.
    // If `from` is not in the line, find gives npos and replace throws, so a row that no longer
    // fits the sample cannot pass unnoticed.
    const auto with = [&](const std::string &from, const std::string &to) {
        std::string changed = line;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    // The escapes row puts its characters before the sample's reason, so the expected value is the
    // decoded characters followed by this text.
    const std::string reason = sample.reason;
    const LineRow rows[] = {
        {"as written", line, true},
        {"as written, a newer tool's keys",
         with("{", "{\"operator\":\"Li\",\"shift\":2,\"night\":true,\"note\":null,"), true},
        {"a nested value", with("{", "{\"operator\":{\"name\":\"Li\"},"), true},
        {"spaces", with("\"exit\":5,", " \"exit\" : 5 ,\t"), true},
        {"escapes", with("\"reason\":\"", "\"reason\":\"\\\"\\n\\t\\/\\u4e2d\\ud83d\\ude00"), true,
         "reason", "\"\n\t/中\U0001F600" + reason},
        {"a lone surrogate", with("\"reason\":\"", "\"reason\":\"\\ud83d"), false},
        {"a control character", with("\"reason\":\"", "\"reason\":\"\x01"), false},
        {"bad UTF-8", with("\"reason\":\"", "\"reason\":\"\xC3\x28"), false},
        {"an overlong form", with("\"reason\":\"", "\"reason\":\"\xC0\xAF"), false},
        {"an encoded surrogate", with("\"reason\":\"", "\"reason\":\"\xED\xA0\x80"), false},
        {"a fraction for a whole number", with("\"exit\":5", "\"exit\":5.0"), false},
        {"a negative size", with("\"file_size\":100352", "\"file_size\":-1"), false},
        {"the largest size", with("\"file_size\":100352", "\"file_size\":18446744073709551615"),
         true, "file_size", UINT64_C(18446744073709551615)},
        {"a size beyond 64 bits",
         with("\"file_size\":100352", "\"file_size\":18446744073709551616"), false},
        {"a crc beyond 16 bits", with("\"file_crc16\":48879", "\"file_crc16\":65536"), false},
        {"the largest crc", with("\"file_crc16\":48879", "\"file_crc16\":65535"), true,
         "file_crc16", 65535},
        {"a negative exit", with("\"exit\":5", "\"exit\":-5"), true, "exit", -5},
        {"minus zero", with("\"exit\":5", "\"exit\":-0"), true, "exit", 0},
        {"a leading zero", with("\"exit\":5", "\"exit\":05"), false},
        {"seconds as an exponent", with("\"seconds\":9.8", "\"seconds\":1e2"), true, "seconds",
         100.0},
        {"seconds as a text", with("\"seconds\":9.8", "\"seconds\":\"9.8\""), false},
        {"a number for a text", with("\"reason\":\"", "\"reason\":5,\"x\":\""), false},
        {"null for a number", with("\"exit\":5", "\"exit\":null"), true, "exit", 0},
        {"null for a text", with("\"model\":\"QZ-Kite\"", "\"model\":null"), true, "model",
         nullptr},
        {"a key twice, the last one counts", with("{", "{\"exit\":7,"), true},
        {"no attempt", with("\"attempt\":\"id-1\"", "\"attempt\":null"), false},
        {"an empty attempt", with("\"attempt\":\"id-1\"", "\"attempt\":\"\""), false},
        {"something after", line + " x", false},
        {"cut short", line.substr(0, 200), false},
        {"an array", "[1,2]", false},
        {"nothing", "", false},
    };
    for (const LineRow &row : rows) {
        SCOPED_TRACE(row.what);
        // Holds other values than a row would give, so the final comparison also proves that a
        // refused line leaves the target as it was.
        AttemptRecord read = Sample("untouched");
        ASSERT_EQ(RecordFromLine(row.text, &read), row.read);
        // One expected object serves both outcomes: the sample, with one field changed where the
        // row names one, or the untouched target.
        nlohmann::json expected = ToJson(row.read ? sample : Sample("untouched"));
        if (row.read && row.field)
            expected[row.field] = row.value;
        EXPECT_EQ(ToJson(read), expected);
    }
}

TEST_F(TempJournal, RecordsComeBackInTheOrderTheyWereAppended) {
    Journal journal;
    // None of the folders made/on/the/way exists yet, so Open has to create them.
    ASSERT_EQ(journal.Open(folder_ + "/made/on/the/way/attempts.jsonl"), "");
    // Read works on path_, so it is pointed at the journal that was really opened.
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
    // Counting newlines counts the warnings: exactly one line may be said about the torn record.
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
    // Forty bytes with no newline at the end. An append that simply followed them would run id-2
    // into the torn text, and both would be lost.
    const std::string torn = JournalLine(Sample("id-1")).substr(0, 40);
    WriteRaw(torn);
    {
        // The scope closes the journal before it is read back.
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

TEST_F(TempJournal, AJournalRenamedAwayIsStartedAfreshByTheNextAppend) {
    Journal journal;
    ASSERT_EQ(journal.Open(path_), "");
    ASSERT_EQ(journal.Append(Sample("id-1")), "");
    // An open descriptor follows a renamed file, so a writer that never looked at the path again
    // would go on filling the rotated file.
    const std::string rotated = folder_ + "/attempts-2026.jsonl";
    std::filesystem::rename(path_, rotated); // rotated while the writer runs
    ASSERT_EQ(journal.Append(Sample("id-2")), "");
    // A second append after the rename shows that the writer goes on in the new file and does not
    // start another one.
    ASSERT_EQ(journal.Append(Sample("id-3")), "");

    std::string warned;
    std::vector<AttemptRecord> records = Read(&warned);
    ASSERT_EQ(records.size(), 2u) << "the new journal";
    EXPECT_EQ(records[0].attempt, "id-2");
    // Read clears the old warnings and opens whatever path_ names, so the same helper serves for
    // the rotated file.
    path_ = rotated;
    records = Read(&warned);
    ASSERT_EQ(records.size(), 1u) << "the rotated one keeps what it had";
    EXPECT_EQ(records[0].attempt, "id-1");
}

TEST_F(TempJournal, AReaderGoesOnFromTheOffsetItReached) {
    const std::string first = JournalLine(Sample("id-1")), second = JournalLine(Sample("id-2"));
    WriteRaw(first + "garbage\n" + second);
    JournalRead read = ReadJournalFrom(path_, 0, nullptr);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].end, first.size());
    // An entry ends just after its own newline. The 8 is the length of the skipped "garbage" line
    // with its newline, so skipped bytes count in the offsets.
    EXPECT_EQ(read.entries[1].end, first.size() + 8 + second.size());
    EXPECT_EQ(read.next, read.entries[1].end);

    const std::string half = JournalLine(Sample("id-3"));
    // The first 30 bytes of a line, as a reader may meet it while a writer is still busy.
    WriteRaw(half.substr(0, 30));
    read = ReadJournalFrom(path_, read.next, nullptr);
    EXPECT_TRUE(read.entries.empty());
    EXPECT_EQ(read.next, first.size() + 8 + second.size()) << "a torn line is not passed over";
    // The rest arrives. Because the offset had stayed at the start of the torn line, the next read
    // gets the record whole.
    WriteRaw(half.substr(30));
    read = ReadJournalFrom(path_, read.next, nullptr);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].record.attempt, "id-3");
}

TEST_F(TempJournal, LinesStartedOutsideTheRangeArePassedOverUnread) {
    AttemptRecord early = Sample("early"), late = Sample("late");
    early.started = "2026-11-30T23:59:59.999Z";
    late.started = "2026-12-02T08:00:00.000Z";
    // Lines that do not parse after their start: read, each would be told.
    const std::string broken_early =
        "{\"attempt\":\"x\",\"started\":\"2026-11-01T00:00:00.000Z\",\n";
    // Its start is inside the range, so unlike the broken early line it must be parsed and
    // reported.
    const std::string broken_late =
        "{\"attempt\":\"y\",\"started\":\"2026-12-05T00:00:00.000Z\",\n";
    WriteRaw(JournalLine(early) + broken_early + JournalLine(late) + broken_late);
    std::FILE *warnings = std::tmpfile();
    JournalReader reader;
    reader.PassOverStartedOutside("2026-12-01T00:00:00.000Z", "");
    ASSERT_EQ(reader.Open(path_, 0, warnings), "");
    JournalEntry entry;
    std::string ids;
    while (reader.Next(&entry))
        ids += entry.record.attempt + " ";
    // The early record is whole and would have been read, so its absence comes from the range
    // alone.
    EXPECT_EQ(ids, "late ");
    std::rewind(warnings);
    // Zero-filled and read one byte short of its size, so the text always ends in a NUL.
    char said[1024] = {};
    EXPECT_GT(std::fread(said, 1, sizeof said - 1, warnings), 0u);
    std::fclose(warnings);
    EXPECT_EQ(std::string(said).find("第 2 行"), std::string::npos) << "passed over, not parsed";
    EXPECT_NE(std::string(said).find("第 4 行"), std::string::npos) << said;

    // The same journal from the other side. The broken early line is now inside the range but does
    // not parse, so the early record is the only one to come out.
    JournalReader until;
    until.PassOverStartedOutside("", "2026-12-01T00:00:00.000Z");
    ASSERT_EQ(until.Open(path_, 0, nullptr), "");
    ASSERT_TRUE(until.Next(&entry));
    EXPECT_EQ(entry.record.attempt, "early");
    EXPECT_FALSE(until.Next(&entry));
}

TEST_F(TempJournal, AMissingFileIsAnErrorWithTheSystemsReason) {
    std::string error;
    EXPECT_TRUE(ReadJournal(folder_ + "/none.jsonl", &error, nullptr).empty());
    // Looks for the system's own message, so the caller learns why the file could not be opened
    // and not just that it failed.
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST_F(TempJournal, AJournalThatCannotBeMadeIsRefusedWithTheReason) {
    // Opening the file for append creates it, which makes path_ an ordinary file; a path below it
    // then cannot exist.
    WriteRaw("");
    Journal journal;
    const std::string reason = journal.Open(path_ + "/below-a-file.jsonl");
    EXPECT_NE(reason.find(path_ + "/below-a-file.jsonl"), std::string::npos) << reason;
    EXPECT_NE(reason.find("Not a directory"), std::string::npos) << reason;
}

// The journal on a disk that fills up (a small tmpfs): an append that only partly fits is taken
// back and reported, so the journal keeps ending in a whole line, and the appends after the
// space comes back, from this writer or another one, stay readable.
class FullDisk : public TempJournal {
protected:
    void SetUp() override {
        // The base class makes its folder first; path_ is then moved to the small disk, so
        // WriteRaw and Read work there.
        TempJournal::SetUp();
        // Where the small disk cannot be had the test is skipped, not failed.
        if (!disk_.Unavailable().empty())
            GTEST_SKIP() << disk_.Unavailable();
        path_ = disk_.Folder() + "/attempts.jsonl";
    }

    uint64_t Size() const { return std::filesystem::file_size(path_); }

    // 65536 bytes, which is sixteen pages of 4096.
    qz_test::SmallDisk disk_{64 * 1024};
};

TEST_F(FullDisk, AShortAppendIsTakenBackAndTheAppendsAfterItStayWhole) {
    Journal writer, other; // `other`: a second writer of the same journal, as another process
    ASSERT_EQ(writer.Open(path_), "");
    ASSERT_EQ(other.Open(path_), "");
    // The first line ends 100 bytes before the end of its page: the next line fits in part.
    AttemptRecord first = Sample("id-0");
    // Pads the line to 4096 - 100 = 3996 bytes, newline included. Each 'x' adds exactly one byte
    // to the JSON, so the padding is 3996 less the length of the unpadded line, which must be
    // shorter than that.
    first.reason.append(4096 - 100 - JournalLine(first).size(), 'x');
    ASSERT_EQ(writer.Append(first), "");
    ASSERT_EQ(Size(), 3996u);
    // With the rest of the disk taken, only the 100 bytes left in the journal's own page can still
    // be written.
    disk_.Fill();

    const std::string reason = writer.Append(Sample("id-1"));
    EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
    EXPECT_NE(reason.find(path_), std::string::npos) << reason;
    EXPECT_EQ(Size(), 3996u) << "the part that fitted is taken back";
    EXPECT_NE(other.Append(Sample("id-2")), "") << "the other writer fails alike";
    // The second writer, too, must leave the size where it was; leftover bytes from either one
    // would spoil the next line.
    EXPECT_EQ(Size(), 3996u);

    disk_.Free();
    // Neither writer is reopened: both must go on working after their failed appends.
    EXPECT_EQ(writer.Append(Sample("id-3")), "");
    EXPECT_EQ(other.Append(Sample("id-4")), "");
    std::string warned;
    std::string ids;
    for (const AttemptRecord &record : Read(&warned))
        ids += record.attempt + " ";
    // The ids of the two failed appends are missing, and those written after the space came back
    // follow the first directly.
    EXPECT_EQ(ids, "id-0 id-3 id-4 ");
    EXPECT_EQ(warned, "") << "no line cut short or run together";
}

TEST(DefaultJournalPath, FollowsTheDataHomeElseTheHome) {
    // The environment belongs to the whole process, so both variables are saved and put back for
    // the tests that run later. The values are copied because setenv may invalidate what getenv
    // returned.
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char *data = std::getenv("XDG_DATA_HOME");
    const std::string saved_data = data ? data : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(DefaultJournalPath(), "/srv/data/qz-firmware-upgrade/attempts.jsonl");
    // With this variable gone the path must be built from HOME.
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/li", 1);
    EXPECT_EQ(DefaultJournalPath(), "/home/li/.local/share/qz-firmware-upgrade/attempts.jsonl");
    setenv("HOME", saved_home.c_str(), 1);
    // `data` is only tested for null here, to tell a variable that was unset from one to be
    // restored; its value comes from the copy.
    if (data)
        setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
}

TEST(SystemFacts, Sha256OfAKnownVectorAndFreshIds) {
    const std::string abc = "abc";
    EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t *>(abc.data()), abc.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string a = NewAttemptId(), b = NewAttemptId();
    // The form of a UUID in text: 32 hexadecimal digits and 4 hyphens. The digits must be lower
    // case, but the places of the hyphens are not checked.
    EXPECT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef-"), std::string::npos) << a;
}

TEST(UtcTime, WritesMillisecondsAndReadsDatesAndTimesIntoTheSameForm) {
    // The last three digits of the count are the milliseconds, .123; the rest are the seconds
    // since 1970.
    EXPECT_EQ(UtcIso8601(std::chrono::system_clock::time_point(std::chrono::milliseconds(
                  1797416145123LL))),
              "2026-12-16T10:15:45.123Z");
    // Each accepted form comes out in UTC with three decimals: .5 becomes .500, and 08:30 at
    // +08:00 becomes 00:30. 2024 is a leap year, so its 29 February is a date; the same day in
    // 2026 is among the refused ones below.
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
    // Besides plain nonsense these hold dates that look right but do not exist, such as 31 April,
    // and forms that come close, such as a one-digit day.
    for (const char *bad : {"", "yesterday", "2026-13-01", "2026-02-29", "2026-04-31",
                            "2026-12-01T25:00:00Z", "2026-12-1", "2026-12-01T08:30:00Q",
                            "20261201"}) {
        std::string read;
        EXPECT_FALSE(ParseUtcTime(bad, &read)) << bad;
    }
}

TEST(UtcTime, PeopleReadTimesInTheLocalZoneWithItsOffsetOfThatDay) {
    // The pointer tells an unset TZ from one with a value, and the copy outlives the setenv calls
    // below.
    const char *saved = std::getenv("TZ");
    const std::string saved_zone = saved ? saved : "";
    struct Case {
        const char *zone, *iso, *shown;
    };
    // In a POSIX zone string the sign is reversed: CST-8 is eight hours ahead of UTC, so 10:15:45
    // is shown as 18:15:45, and 20:00 on the last day of the year falls in the next year. EST5EDT
    // switches to summer time in March and back in November, hence -05:00 in December and -04:00
    // in July.
    const std::vector<Case> cases = {
        {"CST-8", "2026-12-16T10:15:45.123Z", "2026-12-16 18:15:45 +08:00"},
        {"CST-8", "2026-12-31T20:00:00.000Z", "2027-01-01 04:00:00 +08:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "2026-12-16T10:15:45.123Z", "2026-12-16 05:15:45 -05:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "2026-07-01T12:00:00.000Z", "2026-07-01 08:00:00 -04:00"},
        {"IST-5:30", "2026-12-16T10:15:45.123Z", "2026-12-16 15:45:45 +05:30"},
    };
    for (const Case &c : cases) {
        setenv("TZ", c.zone, 1);
        // Makes the C library take up the changed TZ; localtime_r is not bound to look at the
        // variable again by itself.
        tzset();
        EXPECT_EQ(ReadableTime(c.iso, true), c.shown) << c.zone << " " << c.iso;
        // Without the local zone the time stays in UTC: characters 0 to 9 are the date and 11 to
        // 18 the time, which leaves out the T and the milliseconds.
        EXPECT_EQ(ReadableTime(c.iso, false), std::string(c.iso).substr(0, 10) + " " +
                                                  std::string(c.iso).substr(11, 8));
    }
    EXPECT_EQ(ReadableTime("yesterday", true), "yesterday") << "shown as it stands";
    if (saved)
        setenv("TZ", saved_zone.c_str(), 1);
    else
        unsetenv("TZ");
    // Needed after restoring the variable too, or later tests would still see the last zone of the
    // loop.
    tzset();
}

TEST(LogFilter, KeepsTheOrderAndLetsThroughWhatMatchesEveryGivenCondition) {
    std::vector<AttemptRecord> records = {Sample("a", "COM7"), Sample("b", "COM8"),
                                          Sample("c", "COM7"), Sample("d", "COM7"),
                                          Sample("e", "\\\\.\\COM10")};
    records[0].started = "2026-11-30T23:59:59.999Z";
    // Sample sets the port to COM7 whatever the slot, so the port is brought into line with the
    // slot here.
    records[1].port = "COM8";
    records[2].result = "upgraded";
    records[3].result = "upgraded";
    records[4].port = "COM10"; // a slot typed the Windows way: recorded as typed
    // Joins the ids of the records that pass, in their own order, so one string shows both the
    // choice and the order.
    const auto ids = [&](const LogFilter &filter) {
        std::string text;
        for (const AttemptRecord &r : records)
            if (filter.Passes(r))
                text += r.attempt;
        return text;
    };
    EXPECT_EQ(ids({}), "abcde");
    EXPECT_EQ(ids({"2026-12-01T00:00:00.000Z", "", ""}), "bcde");
    // The slot is matched without regard to case.
    EXPECT_EQ(ids({"", "com7", ""}), "acd");
    // Conditions add up: COM7 alone gives a, c and d, and the result then drops a.
    EXPECT_EQ(ids({"", "COM7", "upgraded"}), "cd");
    EXPECT_EQ(ids({"", "COM9", ""}), "");
    EXPECT_EQ(ids({"", "COM10", ""}), "e") << "its COM name finds a slot typed \\\\.\\COM10";
    EXPECT_EQ(ids({"", "\\\\.\\com10", ""}), "e");
}

TEST(LogOutput, CsvQuotesCommasQuotesAndLineBreaksOnly) {
    EXPECT_EQ(CsvField("plain 文本"), "plain 文本");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    // Inside a quoted field each quote is doubled, and the whole field gets a pair around it.
    EXPECT_EQ(CsvField("say \"no\""), "\"say \"\"no\"\"\"");
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
}

TEST(LogOutput, ACsvTextASpreadsheetWouldRunAsAFormulaGetsALeadingQuote) {
    // The apostrophe goes in only when the first character is =, +, -, @, a tab or a carriage
    // return; a=1 stays as it is. CSV quoting comes on top of that: the carriage return counts as
    // a line break and has its cell quoted, the tab does not.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=HYPERLINK(\"http://x\",\"a\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"a\"\")\""},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tA12B", "'\tA12B"},
        {"\r=1", "\"'\r=1\""},
        {"a=1", "a=1"},
        {"", ""},
        {"固件 v2.bin", "固件 v2.bin"},
    };
    for (const auto &[text, cell] : cases)
        EXPECT_EQ(CsvText(text), cell) << text;
}

TEST(LogOutput, ControlCharactersAreShownEscapedNeverRaw) {
    // An escape byte sent raw would let a file name drive the terminal, here to clear the screen.
    EXPECT_EQ(VisibleText("fw\x1b[2J.bin"), "fw\\x1B[2J.bin");
    EXPECT_EQ(VisibleText("A1\x07\r\n\x7f"), "A1\\x07\\x0D\\x0A\\x7F");
    // The bytes C2 9B are UTF-8 for U+009B, which some terminals take like escape and a bracket.
    // The literal is split because a hexadecimal escape takes in all the hex digits after it, and
    // "31" would become part of the number.
    EXPECT_EQ(VisibleText("x\xc2\x9b" "31m"), "x\\u009B31m") << "the one-character escape";
    // Printable text beyond ASCII passes unchanged, and so do backslashes, which are not doubled.
    EXPECT_EQ(VisibleText("固件 é \\\\.\\COM10"), "固件 é \\\\.\\COM10");
}

TEST(LogOutput, YieldCountsUpgradedAttemptsPerSlotAndInAll) {
    std::vector<AttemptRecord> records = {Sample("a", "COM7"), Sample("b", "COM8"),
                                          Sample("c", "COM7")};
    // The third record keeps the sample's transfer-failed, so it counts as an attempt but not as
    // an upgrade.
    records[0].result = "upgraded";
    records[1].result = "verified";
    YieldCounter counter;
    for (const AttemptRecord &record : records)
        counter.Add(record);
    const std::vector<Yield> yields = counter.Yields();
    // Two slots and, last, the total: COM7 has 1 upgraded of 2, COM8 has 0 of 1, and together that
    // is 1 of 3.
    ASSERT_EQ(yields.size(), 3u);
    EXPECT_EQ(yields[0].slot, "COM7");
    EXPECT_EQ(yields[0].upgraded, 1);
    EXPECT_EQ(yields[0].attempts, 2);
    EXPECT_EQ(yields[1].upgraded, 0) << "a verify is no upgrade";
    EXPECT_EQ(yields[2].upgraded, 1);
    EXPECT_EQ(yields[2].attempts, 3);
}

} // namespace

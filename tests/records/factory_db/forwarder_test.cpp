// Store and forward against a real PostgreSQL server: records reach the table whole, wait in
// the journal while the server is away, and arrive once each, in order, after a stop, a
// kill -9 or a wrong password.
#include "records/factory_db/factory_link.h"
#include "records/factory_db/forward_place.h"
#include "records/factory_db/forwarder.h"
#include "records/journal.h"
#include "tests/records/factory_db/pg_server.h"
#include "tests/records/factory_db/records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace factory_test;

namespace {

const char kPassword[] = "Kx9-secret-pw";

class ForwarderTest : public ::testing::Test {
protected:
    ForwarderTest() : journal_(folder_.path() + "/attempts.jsonl") {
        server_.AddStationRole("qz_station", kPassword);
    }

    ForwarderSettings Settings(const std::string &password = kPassword) const {
        ForwarderSettings settings;
        settings.conninfo = server_.Url("qz_station", password);
        settings.journal = journal_;
        settings.first_retry_s = 0.05; // the pauses of a station, shortened for the test
        settings.last_retry_s = 0.4;
        settings.look_s = 0.05;
        settings.connect_timeout_s = 2;
        return settings;
    }

    int64_t RowCount() const {
        return std::stoll(server_.Query("SELECT count(*) FROM qz_attempts")[0][0]);
    }

    // The attempts in the order the server stored them.
    std::vector<std::string> StoredOrder() const {
        std::vector<std::string> attempts;
        for (const auto &row : server_.Query("SELECT attempt FROM qz_attempts ORDER BY ctid"))
            attempts.push_back(row[0]);
        return attempts;
    }

    static std::vector<std::string> Attempts(int first, int count) {
        std::vector<std::string> attempts;
        for (int n = first; n < first + count; ++n)
            attempts.push_back(MakeRecord(n).attempt);
        return attempts;
    }

    // Every row, read back through the stations' own link.
    std::vector<AttemptRecord> ReadBack() const {
        FactoryLink link(server_.Url("qz_station", kPassword), 5);
        std::vector<AttemptRecord> read;
        EXPECT_TRUE(link.Select("", {}, &read)) << link.Error();
        return read;
    }

    // Waits up to 20 s for `done`.
    template <typename Done> static bool WaitFor(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The high-water mark of this process's memory.
    static long PeakKb() {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    // Runs `work` in a process of its own, so that its high-water mark is the work's; what it
    // returns (a plain struct) comes back, or a Report as made when the process could not
    // tell it.
    template <typename Report, typename Work> static Report InItsOwnProcess(Work work) {
        Report report;
        int ends[2];
        if (::pipe(ends) != 0)
            return report;
        const pid_t child = ::fork();
        if (child == 0) {
            const Report done = work();
            ::_exit(::write(ends[1], &done, sizeof done) == sizeof done ? 0 : 1);
        }
        ::close(ends[1]);
        if (child < 0 || ::read(ends[0], &report, sizeof report) != sizeof report)
            report = Report();
        ::close(ends[0]);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
        return report;
    }

    PgServer server_;
    TempFolder folder_;
    const std::string journal_;
};

TEST_F(ForwarderTest, RecordsReachTheTableWithEveryFieldAndItsType) {
    AttemptRecord blank = MakeRecord(2);
    blank.port = blank.usb_vid = blank.usb_pid = blank.usb_serial = blank.usb_path = "";
    blank.device_version = blank.ended = "";
    const std::vector<AttemptRecord> records{MakeRecord(0), MakeRecord(1), blank};
    AppendJournal(journal_, records);

    Forwarder forwarder(Settings());
    ASSERT_TRUE(forwarder.ForwardWaiting(10)) << forwarder.State().last_error;
    EXPECT_EQ(forwarder.State().forwarded, 3u);
    EXPECT_EQ(forwarder.State().waiting, 0u);

    const auto types = server_.Query(
        "SELECT column_name, data_type FROM information_schema.columns "
        "WHERE table_name = 'qz_attempts' ORDER BY ordinal_position");
    const std::vector<std::vector<std::string>> expected_types{
        {"attempt", "uuid"}, {"started", "timestamp with time zone"},
        {"ended", "timestamp with time zone"}, {"station", "text"}, {"slot", "text"},
        {"port", "text"}, {"device_path", "text"}, {"usb_vid", "text"}, {"usb_pid", "text"},
        {"usb_serial", "text"}, {"usb_path", "text"}, {"model", "text"},
        {"device_version", "text"}, {"file", "text"}, {"file_size", "bigint"},
        {"file_sha256", "text"}, {"file_crc16", "integer"}, {"image_size", "bigint"},
        {"image_sha256", "text"}, {"image_format", "text"}, {"block_size", "integer"},
        {"baud", "bigint"}, {"result", "text"}, {"exit", "integer"}, {"reason", "text"},
        {"resends", "integer"}, {"seconds", "double precision"}, {"tool_version", "text"}};
    EXPECT_EQ(types, expected_types);
    EXPECT_EQ(server_.Query("SELECT indexname FROM pg_indexes WHERE tablename = 'qz_attempts' "
                            "ORDER BY indexname"),
              (std::vector<std::vector<std::string>>{{"qz_attempts_file_sha256"},
                                                      {"qz_attempts_pkey"},
                                                      {"qz_attempts_started"},
                                                      {"qz_attempts_station"},
                                                      {"qz_attempts_usb_serial"}}));

    // The server's own reading of the values, not ours.
    EXPECT_EQ(server_.Query("SELECT started = '2026-12-16T10:15:46.123Z', file_size, "
                            "file_crc16, seconds, reason, image_size, image_format "
                            "FROM qz_attempts WHERE attempt = '" + records[1].attempt + "'"),
              (std::vector<std::vector<std::string>>{
                  {"t", "5000000001", "48879", "12.501", "升级完成", "3000000001", "ihex"}}));
    EXPECT_EQ(server_.Query("SELECT port IS NULL, usb_serial IS NULL, ended IS NULL "
                            "FROM qz_attempts WHERE attempt = '" + blank.attempt + "'"),
              (std::vector<std::vector<std::string>>{{"t", "t", "t"}}));

    // And back, every field as it went in.
    const std::vector<AttemptRecord> read = ReadBack();
    ASSERT_EQ(read.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(ToJson(read[i]), ToJson(records[i]));
}

TEST_F(ForwarderTest, ServerStoppedMidRunEveryRecordArrivesOnceInOrder) {
    Forwarder forwarder(Settings());
    forwarder.Start();
    int written = 0;
    auto write = [&](int count) {
        for (int i = 0; i < count; ++i, ++written) {
            AppendJournal(journal_, {MakeRecord(written)});
            forwarder.Notify();
        }
    };
    write(20);
    ASSERT_TRUE(WaitFor([&] { return forwarder.State().forwarded == 20; }));

    server_.Stop();
    write(15); // the station goes on while the server is away
    ASSERT_TRUE(WaitFor([&] { return !WaitingLine(forwarder.State()).empty(); }));
    write(10);
    ASSERT_TRUE(WaitFor([&] { return forwarder.State().waiting == 25; }));
    EXPECT_EQ(WaitingLine(forwarder.State()), "工厂数据库不可达，25 条记录待上传");
    EXPECT_FALSE(forwarder.State().connected);

    server_.Start();
    write(5);
    ASSERT_TRUE(WaitFor([&] { return forwarder.State().waiting == 0; }))
        << forwarder.State().last_error;
    forwarder.Stop();
    EXPECT_TRUE(forwarder.State().connected);
    EXPECT_EQ(forwarder.State().last_error, "");
    EXPECT_EQ(StoredOrder(), Attempts(0, 50));
    EXPECT_EQ(ReadForwardPlace(journal_).offset, ReadText(journal_).size());
}

TEST_F(ForwarderTest, KilledWhileRecordsWaitNoneLostNoneDoubled) {
    AppendJournal(journal_, MakeRecords(3000));

    // A forwarder of small batches in a child process, killed once part is in the table.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ForwarderSettings settings = Settings();
        settings.batch = 5;
        Forwarder forwarder(settings);
        forwarder.ForwardWaiting(60);
        ::_exit(0);
    }
    const bool partly = WaitFor([&] { return RowCount() >= 300; });
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(partly);
    const int64_t before = RowCount();
    ASSERT_LT(before, 3000) << "the child finished before it was killed";
    EXPECT_LE(ReadForwardPlace(journal_).offset, ReadText(journal_).size());

    Forwarder again(Settings());
    ASSERT_TRUE(again.ForwardWaiting(20)) << again.State().last_error;
    EXPECT_EQ(StoredOrder(), Attempts(0, 3000));
    EXPECT_EQ(ReadForwardPlace(journal_).offset, ReadText(journal_).size());
}

TEST_F(ForwarderTest, PlaceLostAfterCommitSendsAgainWithoutDoubles) {
    AppendJournal(journal_, MakeRecords(40));
    {
        Forwarder forwarder(Settings());
        ASSERT_TRUE(forwarder.ForwardWaiting(10));
    }
    // As if killed between the commit and the place kept: everything is sent again.
    ASSERT_EQ(std::remove(ForwardPlacePath(journal_).c_str()), 0);
    Forwarder again(Settings());
    EXPECT_EQ(again.State().waiting, 40u);
    ASSERT_TRUE(again.ForwardWaiting(10)) << again.State().last_error;
    EXPECT_EQ(StoredOrder(), Attempts(0, 40));
}

TEST_F(ForwarderTest, WrongPasswordWorkGoesOnReasonShownPasswordNowhere) {
    const std::string wrong = "Wrong-pw-4711";
    AppendJournal(journal_, {MakeRecord(0), MakeRecord(1), MakeRecord(2)});
    Forwarder forwarder(Settings(wrong));
    forwarder.Start();
    ASSERT_TRUE(WaitFor([&] { return !forwarder.State().last_error.empty(); }));
    AppendJournal(journal_, {MakeRecord(3)}); // the station goes on
    forwarder.Notify();
    ASSERT_TRUE(WaitFor([&] { return forwarder.State().waiting == 4; }));
    forwarder.Stop();

    const ForwarderState state = forwarder.State();
    EXPECT_FALSE(state.connected);
    EXPECT_EQ(WaitingLine(state), "工厂数据库不可达，4 条记录待上传");
    EXPECT_NE(state.last_error.find("password authentication failed"), std::string::npos)
        << state.last_error;
    EXPECT_EQ(state.last_error.find(wrong), std::string::npos);
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(ReadForwardPlace(journal_).offset, 0u);

    Forwarder right(Settings());
    ASSERT_TRUE(right.ForwardWaiting(10)) << right.State().last_error;
    EXPECT_EQ(StoredOrder(), Attempts(0, 4));
}

TEST_F(ForwarderTest, OlderToolWritesIntoANewerTable) {
    server_.Query("ALTER TABLE qz_attempts ADD COLUMN fixture_id text");
    server_.Query("ALTER TABLE qz_attempts ADD COLUMN received timestamptz NOT NULL "
                  "DEFAULT now()");
    AppendJournal(journal_, {MakeRecord(0), MakeRecord(1)});
    Forwarder forwarder(Settings());
    ASSERT_TRUE(forwarder.ForwardWaiting(10)) << forwarder.State().last_error;
    EXPECT_EQ(StoredOrder(), Attempts(0, 2));

    const std::vector<AttemptRecord> read = ReadBack();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(ToJson(read[1]), ToJson(MakeRecord(1)));
}

// A table made before the record named its image: the stations' role may not alter it, and
// writes and reads the columns it has; its owner adds the missing ones.
TEST_F(ForwarderTest, NewerToolWritesIntoAnOlderTable) {
    server_.Query("ALTER TABLE qz_attempts DROP COLUMN image_size, DROP COLUMN image_sha256, "
                  "DROP COLUMN image_format");
    AppendJournal(journal_, {MakeRecord(0), MakeRecord(1)});
    Forwarder forwarder(Settings());
    ASSERT_TRUE(forwarder.ForwardWaiting(10)) << forwarder.State().last_error;
    EXPECT_EQ(StoredOrder(), Attempts(0, 2));
    EXPECT_EQ(server_.Query("SELECT count(*) FROM information_schema.columns "
                            "WHERE table_name = 'qz_attempts' AND column_name LIKE 'image%'"),
              (std::vector<std::vector<std::string>>{{"0"}}))
        << "a role that does not own the table leaves it as it is";

    const std::vector<AttemptRecord> read = ReadBack();
    ASSERT_EQ(read.size(), 2u);
    AttemptRecord expected = MakeRecord(1);
    expected.image_size = 0;
    expected.image_sha256 = expected.image_format = "";
    EXPECT_EQ(ToJson(read[1]), ToJson(expected)) << "the image unknown, all else kept";

    // The owner's forwarder adds the columns, and its records fill them.
    AppendJournal(journal_, {MakeRecord(2)});
    ForwarderSettings owner = Settings();
    owner.conninfo = server_.AdminConnection();
    Forwarder owning(owner);
    ASSERT_TRUE(owning.ForwardWaiting(10)) << owning.State().last_error;
    EXPECT_EQ(server_.Query("SELECT image_format, image_size IS NULL FROM qz_attempts "
                            "ORDER BY attempt"),
              (std::vector<std::vector<std::string>>{{"", "t"}, {"", "t"}, {"ihex", "f"}}));
}

TEST_F(ForwarderTest, RecordTheServerRefusesIsSetAsideTheRestGoOn) {
    AttemptRecord bad = MakeRecord(1);
    bad.started = "2026-13-45T10:15:45.123Z"; // a form of a time, but no day there is
    AppendJournal(journal_, {MakeRecord(0), bad, MakeRecord(2)});
    Forwarder forwarder(Settings());
    ASSERT_TRUE(forwarder.ForwardWaiting(10)) << forwarder.State().last_error;
    EXPECT_EQ(StoredOrder(), (std::vector<std::string>{MakeRecord(0).attempt,
                                                       MakeRecord(2).attempt}));
    EXPECT_EQ(forwarder.State().refused, 1u);
    EXPECT_NE(forwarder.State().refused_reason.find(bad.attempt), std::string::npos);
}

TEST_F(ForwarderTest, TableMissingAndNoRightToCreateItSaysSo) {
    server_.Query("DROP TABLE qz_attempts");
    AppendJournal(journal_, {MakeRecord(0)});
    Forwarder forwarder(Settings());
    EXPECT_FALSE(forwarder.ForwardWaiting(2));
    EXPECT_NE(forwarder.State().last_error.find("permission denied"), std::string::npos)
        << forwarder.State().last_error;

    // The superuser's own connection may create it.
    ForwarderSettings admin = Settings();
    admin.conninfo = server_.AdminConnection();
    Forwarder creating(admin);
    ASSERT_TRUE(creating.ForwardWaiting(10)) << creating.State().last_error;
    EXPECT_EQ(StoredOrder(), Attempts(0, 1));
}

// A journal archived or emptied, and a new one grown past the old place: the place is not
// this journal's, so it is forwarded from its start; the same journal copied back keeps it.
// Either way the 8 new records, and only they, are sent.
struct Replacement {
    const char *name;
    const char *shell; // run in the journal's folder
};

void PrintTo(const Replacement &replacement, std::ostream *out) {
    *out << replacement.name;
}

class JournalReplaced : public ForwarderTest, public ::testing::WithParamInterface<Replacement> {};

TEST_P(JournalReplaced, ANewJournalIsForwardedFromItsStartTheSameOneFromItsPlace) {
    AppendJournal(journal_, MakeRecords(5));
    {
        Forwarder forwarder(Settings());
        ASSERT_TRUE(forwarder.ForwardWaiting(10)) << forwarder.State().last_error;
    }
    ASSERT_EQ(std::system(("cd " + folder_.path() + " && " + GetParam().shell).c_str()), 0);
    std::vector<AttemptRecord> next;
    for (int n = 100; n < 108; ++n) // more than before: the new journal grows past the place
        next.push_back(MakeRecord(n));
    AppendJournal(journal_, next);

    Forwarder forwarder(Settings());
    ASSERT_TRUE(forwarder.ForwardWaiting(10)) << forwarder.State().last_error;
    EXPECT_EQ(forwarder.State().forwarded, 8u);
    std::vector<std::string> expected = Attempts(0, 5);
    const std::vector<std::string> more = Attempts(100, 8);
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(StoredOrder(), expected);
}

const Replacement kReplacements[] = {
    {"archived_and_started_anew", "mv attempts.jsonl attempts.2026-11.jsonl"},
    {"emptied_in_place", ": > attempts.jsonl"},
    {"copied_back_whole", "cp attempts.jsonl copy && mv copy attempts.jsonl"},
};

INSTANTIATE_TEST_SUITE_P(Rotations, JournalReplaced, ::testing::ValuesIn(kReplacements),
                         [](const auto &info) { return std::string(info.param.name); });

// A place file of the previous version holds the offset alone: kept where it ends a line of
// the journal, else the journal is forwarded from its start.
TEST_F(ForwarderTest, PlaceOfThePreviousVersionIsKeptOnlyWhereItEndsALine) {
    AppendJournal(journal_, MakeRecords(5));
    const uint64_t two_lines =
        JournalLine(MakeRecord(0)).size() + JournalLine(MakeRecord(1)).size();
    struct Case {
        const char *name;
        uint64_t offset;
        int first_sent;
    };
    const Case cases[] = {
        {"at_a_line_end", two_lines, 2},
        {"inside_a_line", two_lines + 40, 0},
        {"past_the_end", ReadText(journal_).size() + 300, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server_.Query("DELETE FROM qz_attempts");
        std::ofstream(ForwardPlacePath(journal_), std::ios::trunc) << c.offset << "\n";
        Forwarder forwarder(Settings());
        ASSERT_TRUE(forwarder.ForwardWaiting(10)) << forwarder.State().last_error;
        EXPECT_EQ(StoredOrder(), Attempts(c.first_sent, 5 - c.first_sent));
    }
}

// A line that does not parse is never passed over in silence: it is kept aside with the
// records the server refused, and counted.
TEST_F(ForwarderTest, LineThatDoesNotParseIsKeptAsideAndCounted) {
    AppendJournal(journal_, {MakeRecord(0)});
    std::ofstream(journal_, std::ios::app) << "{\"attempt\": \"cut short by a power cu\n";
    AppendJournal(journal_, {MakeRecord(1)});
    Forwarder forwarder(Settings());
    ASSERT_TRUE(forwarder.ForwardWaiting(10)) << forwarder.State().last_error;
    EXPECT_EQ(StoredOrder(), Attempts(0, 2));
    EXPECT_EQ(forwarder.State().refused, 1u);
    const std::string aside = ReadText(journal_ + ".refused");
    EXPECT_NE(aside.find("cut short by a power cu"), std::string::npos) << aside;
}

// A line of NULs a crash left, megabytes long, is set aside as unreadable like any line that
// is no record, without being held or copied into the side file: the records around it go
// in, and the next passes go on from the place after it.
TEST_F(ForwarderTest, AnEnormousLineIsSetAsideWithoutBeingHeld) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory is what this would measure";
#endif
    constexpr long kLineKb = 64 * 1024;
    AppendJournal(journal_, {MakeRecord(0)});
    {
        std::ofstream out(journal_, std::ios::app | std::ios::binary);
        const std::string kilobyte(1024, '\0');
        for (long i = 0; i < kLineKb; ++i)
            out << kilobyte;
        out << "\n";
    }
    struct Report {
        long grown_kb = -1;
        uint64_t set_aside = 0, refused_since_start = 0;
    };
    const Report report = InItsOwnProcess<Report>([this] {
        Forwarder forwarder(Settings());
        const long before = PeakKb();
        // The line ends the journal: the place kept is just after it. Then a record comes.
        bool all_in = forwarder.ForwardWaiting(60);
        AppendJournal(journal_, {MakeRecord(1)});
        all_in = forwarder.ForwardWaiting(60) && all_in;
        Report done;
        done.grown_kb = all_in ? PeakKb() - before : -1;
        done.set_aside = forwarder.State().refused;
        done.refused_since_start = forwarder.State().set_aside_since_start;
        return done;
    });
    ASSERT_GE(report.grown_kb, 0) << "not every record went in";
    EXPECT_EQ(StoredOrder(), Attempts(0, 2));
    EXPECT_EQ(report.set_aside, 1u);
    EXPECT_EQ(report.refused_since_start, 1u);
    const std::string aside = ReadText(journal_ + ".refused");
    EXPECT_NE(aside.find("记录文件中的这一行过长（67108864 字节）"), std::string::npos) << aside;
    EXPECT_LT(aside.size(), 1024u) << "the line's bytes are not copied aside";
    EXPECT_LT(report.grown_kb, kLineKb / 4) << "the line is " << kLineKb << " KB";
}

// The count of records set aside falls as they go in; the count of refusals since the start
// never does.
TEST_F(ForwarderTest, RefusalsAreCountedOnceAndTheirCountNeverFalls) {
    server_.Query("ALTER TABLE qz_attempts ADD CONSTRAINT no_unanswered "
                  "CHECK (result <> 'no-answer')");
    AppendJournal(journal_, MakeRecords(5)); // record 4 has no answer
    Forwarder forwarder(Settings());
    ASSERT_TRUE(forwarder.ForwardWaiting(10)) << forwarder.State().last_error;
    EXPECT_EQ(forwarder.State().refused, 1u);
    EXPECT_EQ(forwarder.State().set_aside_since_start, 1u);
    ASSERT_TRUE(forwarder.ForwardWaiting(10)) << "tried again and refused again";
    EXPECT_EQ(forwarder.State().set_aside_since_start, 1u);

    server_.Query("ALTER TABLE qz_attempts DROP CONSTRAINT no_unanswered");
    ASSERT_TRUE(forwarder.ForwardWaiting(10)) << forwarder.State().last_error;
    EXPECT_EQ(RowCount(), 5);
    EXPECT_EQ(forwarder.State().refused, 0u);
    EXPECT_EQ(forwarder.State().set_aside_since_start, 1u);
}

// The connection speaks UTF-8 whatever the database's encoding: one in EUC_CN stores the
// Chinese texts as they are and gives them back the same.
TEST_F(ForwarderTest, DatabaseInEucCnHoldsTheChineseTexts) {
    server_.AddDatabase("factory_cn", "EUC_CN", "qz_station");
    ForwarderSettings settings = Settings();
    settings.conninfo = server_.Url("qz_station", kPassword, "factory_cn");
    AppendJournal(journal_, MakeRecords(5)); // 升级完成 four times, then 设备无应答
    Forwarder forwarder(settings);
    ASSERT_TRUE(forwarder.ForwardWaiting(10)) << forwarder.State().last_error;
    EXPECT_EQ(forwarder.State().refused, 0u) << forwarder.State().refused_reason;
    EXPECT_EQ(server_.Query("SELECT reason FROM qz_attempts GROUP BY reason ORDER BY "
                            "min(started)",
                            "factory_cn"),
              (std::vector<std::vector<std::string>>{{"升级完成"}, {"设备无应答"}}));

    FactoryLink link(settings.conninfo, 5);
    std::vector<AttemptRecord> read;
    ASSERT_TRUE(link.Select("", {}, &read)) << link.Error();
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(ToJson(read[4]), ToJson(MakeRecord(4)));
}

// A database in LATIN1 cannot hold Chinese: such a record is refused and kept aside, with a
// reason that says so; a record without Chinese goes in.
TEST_F(ForwarderTest, DatabaseInLatin1RefusesChineseAndSaysWhy) {
    server_.AddDatabase("factory_latin1", "LATIN1", "qz_station");
    ForwarderSettings settings = Settings();
    settings.conninfo = server_.Url("qz_station", kPassword, "factory_latin1");
    AttemptRecord plain = MakeRecord(1);
    plain.reason = "";
    AppendJournal(journal_, {MakeRecord(0), plain});
    Forwarder forwarder(settings);
    ASSERT_TRUE(forwarder.ForwardWaiting(10)) << forwarder.State().last_error;
    EXPECT_EQ(server_.Query("SELECT attempt FROM qz_attempts", "factory_latin1"),
              (std::vector<std::vector<std::string>>{{plain.attempt}}));
    EXPECT_EQ(forwarder.State().refused, 1u);
    const std::string reason = forwarder.State().refused_reason;
    EXPECT_NE(reason.find("LATIN1"), std::string::npos) << reason;
    EXPECT_NE(reason.find("存不下中文"), std::string::npos) << reason;
    EXPECT_NE(ReadText(journal_ + ".refused").find(MakeRecord(0).attempt), std::string::npos);
}

// An administrator's lock on the table: a statement waiting on it keeps the bound it was
// given, and a stop ends it at once.
TEST_F(ForwarderTest, LockedTableBoundedWaitsAndAPromptStop) {
    using namespace std::chrono_literals;
    PgSession admin(server_.AdminConnection());
    admin.Run("BEGIN");
    admin.Run("LOCK TABLE qz_attempts");
    AppendJournal(journal_, MakeRecords(3));

    auto bounded = std::async(std::launch::async, [&] {
        Forwarder forwarder(Settings());
        return forwarder.ForwardWaiting(2);
    });
    const bool ended = bounded.wait_for(20s) == std::future_status::ready;
    if (!ended)
        admin.Close(); // so that the statement, and the test, can end
    ASSERT_TRUE(ended) << "a bound of 2 s still waiting after 20 s";
    EXPECT_FALSE(bounded.get());

    Forwarder forwarder(Settings());
    forwarder.Start();
    const auto waiting_on_lock = [&] {
        return server_.Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                             "'qz-flash' AND wait_event_type = 'Lock'")[0][0] == "1";
    };
    ASSERT_TRUE(WaitFor(waiting_on_lock));
    auto stop = std::async(std::launch::async, [&] { forwarder.Stop(); });
    const bool stopped = stop.wait_for(10s) == std::future_status::ready;
    if (!stopped)
        admin.Close();
    EXPECT_TRUE(stopped) << "the stop waited on the lock";
    EXPECT_EQ(forwarder.State().waiting, 3u);
}

// A journal of a year goes in batch by batch: what the forwarder holds does not grow with
// the journal.
TEST_F(ForwarderTest, ALongJournalIsReadInBatchesNotWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory is what this would measure";
#endif
    for (int n = 0; n < 30000; n += 500) {
        std::vector<AttemptRecord> part;
        for (int i = n; i < n + 500; ++i)
            part.push_back(MakeRecord(i));
        AppendJournal(journal_, part);
    }
    const long journal_kb = static_cast<long>(ReadText(journal_).size() / 1024);
    struct Report {
        long grown_kb = -2;
    };
    const long grown_kb = InItsOwnProcess<Report>([this] {
                              Forwarder forwarder(Settings());
                              const long before = PeakKb();
                              return Report{forwarder.ForwardWaiting(100) ? PeakKb() - before : -1};
                          }).grown_kb;
    ASSERT_GE(grown_kb, 0) << "not every record went in";
    EXPECT_EQ(RowCount(), 30000);
    EXPECT_LT(grown_kb, journal_kb / 2) << "the journal holds " << journal_kb << " KB";
}

} // namespace

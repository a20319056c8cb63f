// Store and forward against a real PostgreSQL server: records reach the table whole, wait in
// the journal while the server is away, and arrive once each, in order, after a stop, a
// kill -9 or a wrong password.
#include "records/factory_db/factory_link.h"
#include "records/factory_db/forward_place.h"
#include "records/factory_db/forwarder.h"
#include "tests/records/factory_db/pg_server.h"
#include "tests/records/factory_db/records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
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
    EXPECT_EQ(ReadForwardPlace(journal_), ReadText(journal_).size());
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
    EXPECT_LE(ReadForwardPlace(journal_), ReadText(journal_).size());

    Forwarder again(Settings());
    ASSERT_TRUE(again.ForwardWaiting(20)) << again.State().last_error;
    EXPECT_EQ(StoredOrder(), Attempts(0, 3000));
    EXPECT_EQ(ReadForwardPlace(journal_), ReadText(journal_).size());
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
    EXPECT_EQ(ReadForwardPlace(journal_), 0u);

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
    EXPECT_EQ(forwarder.State().set_aside, 1u);
    EXPECT_NE(forwarder.State().set_aside_reason.find(bad.attempt), std::string::npos);
}

TEST_F(ForwarderTest, TableMissingAndNoRightToCreateItSaysSo) {
    server_.Query("DROP TABLE qz_attempts");
    AppendJournal(journal_, {MakeRecord(0)});
    Forwarder forwarder(Settings());
    EXPECT_FALSE(forwarder.ForwardWaiting(0.5));
    EXPECT_NE(forwarder.State().last_error.find("permission denied"), std::string::npos)
        << forwarder.State().last_error;

    // The superuser's own connection may create it.
    ForwarderSettings admin = Settings();
    admin.conninfo = server_.AdminConnection();
    Forwarder creating(admin);
    ASSERT_TRUE(creating.ForwardWaiting(10)) << creating.State().last_error;
    EXPECT_EQ(StoredOrder(), Attempts(0, 1));
}

} // namespace

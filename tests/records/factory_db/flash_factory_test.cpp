// qz-flash with the factory database, run as a user runs it: an upgrade's records forwarded
// at its end, `forward` with a wrong password and then the right one, `log --factory-db` with
// its filters and `log --summary` from the database and from the journal alike.
#include "records/factory_db/forward_place.h"
#include "records/journal.h"
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"
#include "tests/records/factory_db/pg_server.h"
#include "tests/records/factory_db/records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace factory_test;
using namespace flash_test;

namespace {

const char kPassword[] = "Kx9-secret-pw";

class FlashFactory : public GangFixture {
protected:
    FlashFactory() : journal_(folder_.path() + "/attempts.jsonl") {
        server_.AddStationRole("qz_station", kPassword);
        url_ = server_.Url("qz_station", kPassword);
    }

    int64_t RowCount() const {
        return std::stoll(server_.Query("SELECT count(*) FROM qz_attempts")[0][0]);
    }

    PgServer server_;
    TempFolder folder_;
    const std::string journal_;
    std::string url_;
};

TEST_F(FlashFactory, AnUpgradesRecordsReachTheDatabaseAtItsEnd) {
    const std::string file = WriteFirmware("firmware.bin", 4 * 1024);
    AddDevice();
    AddDevice();
    // The URL from the environment, as a station's set-up gives it.
    const FlashRun run = RunFlash({"upgrade", "-p", Com(0), "-p", Com(1), "--model", "QZ-Kite",
                                   "--log", journal_, "--station", "line-7", file},
                                  {"QZ_FACTORY_DB=" + url_});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find(kPassword), std::string::npos);
    EXPECT_EQ(server_.Query("SELECT slot, result, station, file_size FROM qz_attempts "
                            "ORDER BY slot"),
              (std::vector<std::vector<std::string>>{{Com(0), "upgraded", "line-7", "4096"},
                                                     {Com(1), "upgraded", "line-7", "4096"}}));
    EXPECT_EQ(ReadForwardPlace(journal_).offset, ReadText(journal_).size());
}

TEST_F(FlashFactory, AnUpgradeGoesOnWhileTheServerIsAwayAndItsRecordsWait) {
    const std::string file = WriteFirmware("firmware.bin", 2 * 1024);
    AddDevice();
    server_.Stop();
    const FlashRun run = RunFlash({"upgrade", "-p", Com(0), "--model", "QZ-Kite", "--log",
                                   journal_, "--factory-db", url_, file});
    EXPECT_EQ(run.exit_code, 0) << "the device was upgraded: " << run.err;
    EXPECT_NE(run.err.find("工厂数据库不可达，1 条记录待上传"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(kPassword), std::string::npos) << run.err;
    EXPECT_EQ(Device(0).Image(), Expected(file, 1024));

    server_.Start();
    const FlashRun forward = RunFlash({"forward", "--log", journal_, "--factory-db", url_});
    EXPECT_EQ(forward.exit_code, 0) << forward.err;
    EXPECT_EQ(RowCount(), 1);
}

// A station forwards in the background: its devices never wait on the server; while the
// server is away its line says how many records wait, and once it is back they arrive.
TEST_F(FlashFactory, AStationsRecordsReachTheTableAndWaitOutTheServersAbsence) {
    using namespace std::chrono_literals;
    const std::string file = WriteFirmware("firmware.bin", 2 * 1024);
    const auto rows_reach = [&](int64_t rows, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (RowCount() < rows && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(100ms);
        return RowCount() == rows;
    };
    AddDevice(); // in its slot when the station starts
    FlashProcess station(FlashProgram(),
                         {"station", "-p", Com(0), "-p", Com(1), "--model", "QZ-Kite", "--log",
                          journal_, "--factory-db", url_, "--station", "line-2", file});
    ASSERT_TRUE(station.started());
    ASSERT_TRUE(rows_reach(1, 20s)) << "the first device's record never reached the table";

    server_.Stop();
    AddDevice(); // the next device comes while the server is away
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (Device(1).GetCounters().run == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Device(1).Image(), Expected(file, 1024)) << "the device waited on the database";
    std::this_thread::sleep_for(1500ms); // the forwarder fails and says so
    server_.Start();
    EXPECT_TRUE(rows_reach(2, 40s)) << "the waiting record never arrived";
    std::this_thread::sleep_for(1s); // the station's line catches up at its next redraw

    station.Signal(SIGINT);
    const FlashRun run = station.Finish(20s);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("工厂数据库不可达，1 条记录待上传"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("工厂数据库已连接"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(kPassword), std::string::npos);
    EXPECT_EQ(run.err.find(kPassword), std::string::npos);
    EXPECT_EQ(server_.Query("SELECT slot, result, station FROM qz_attempts ORDER BY started"),
              (std::vector<std::vector<std::string>>{{Com(0), "upgraded", "line-2"},
                                                     {Com(1), "upgraded", "line-2"}}));
}

TEST_F(FlashFactory, ForwardWithAWrongPasswordSaysWhyAndNeverShowsIt) {
    AppendJournal(journal_, {MakeRecord(0), MakeRecord(1), MakeRecord(2)});
    const std::string wrong = "Wrong-pw-4711";
    for (const std::string &conninfo :
         {server_.Url("qz_station", wrong),
          "host=127.0.0.1 port=" + std::to_string(server_.port()) +
              " user=qz_station dbname=postgres password=" + wrong}) {
        SCOPED_TRACE(conninfo);
        const FlashRun run = RunFlash(
            {"forward", "--log", journal_, "--factory-db", conninfo, "--wait", "2"});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("工厂数据库不可达，3 条记录待上传"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("password authentication failed"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("****"), std::string::npos) << run.err;
        EXPECT_EQ((run.out + run.err).find(wrong), std::string::npos) << run.out << run.err;
    }
    EXPECT_EQ(RowCount(), 0);

    const FlashRun run = RunFlash({"forward", "--log", journal_, "--factory-db", url_});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "已上传 3 条记录，0 条待上传\n");
    EXPECT_EQ(RowCount(), 3);
}

TEST_F(FlashFactory, LogReadsTheDatabaseWithTheJournalsFiltersAndOutputs) {
    std::vector<AttemptRecord> records;
    for (int n = 0; n < 10; ++n)
        records.push_back(MakeRecord(n, n < 6 ? "line-3" : "line-4"));
    AppendJournal(journal_, records);
    ASSERT_EQ(RunFlash({"forward", "--log", journal_, "--factory-db", url_}).exit_code, 0);

    // Everything, as JSON Lines: the journal's own lines, in order.
    FlashRun run = RunFlash({"log", "--factory-db", url_, "--json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, ReadText(journal_));

    struct Case {
        std::vector<std::string> filter;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {{"--station", "line-4"}, {6, 7, 8, 9}},
        {{"--since", "2026-12-16T10:15:53Z"}, {8, 9}},
        {{"--until", "2026-12-16T10:15:47Z"}, {0, 1}},
        {{"--result", "no-answer"}, {4, 9}},
        {{"--slot", "/DEV/TTYUSB1", "--station", "line-3"}, {1, 5}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> arguments = {"log", "--factory-db", url_, "--json"};
        arguments.insert(arguments.end(), c.filter.begin(), c.filter.end());
        SCOPED_TRACE(c.filter.front());
        run = RunFlash(arguments);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string expected;
        for (const int n : c.expected)
            expected += JournalLine(records[n]);
        EXPECT_EQ(run.out, expected);
        // The same filter over the journal gives the same records.
        arguments[1] = "--log";
        arguments[2] = journal_;
        EXPECT_EQ(RunFlash(arguments).out, expected);
    }

    run = RunFlash({"log", "--factory-db", url_, "--csv", "--station", "line-4"});
    EXPECT_EQ(run.out,
              RunFlash({"log", "--log", journal_, "--csv", "--station", "line-4"}).out);
}

TEST_F(FlashFactory, SummaryCountsTheYieldPerStationSlotAndImageAndTheFailures) {
    std::vector<AttemptRecord> records;
    for (int n = 0; n < 10; ++n)
        records.push_back(MakeRecord(n, n < 6 ? "line-3" : "line-4"));
    records[3].file_sha256 = std::string(64, 'b');
    records[3].image_sha256 = std::string(64, 'd');
    records[3].file = "fw-1.07.bin";
    AppendJournal(journal_, records);
    ASSERT_EQ(RunFlash({"forward", "--log", journal_, "--factory-db", url_}).exit_code, 0);

    const FlashRun run = RunFlash({"log", "--factory-db", url_, "--summary", "--json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<nlohmann::json> lines;
    for (const std::string &line : Lines(run.out))
        lines.push_back(nlohmann::json::parse(line));
    // Slots 0..3 on two stations, one image on line-3's slot 3 apart: record n on slot n % 4.
    auto yield = [](const std::string &station, int slot, char image, char file_digest,
                    const char *file, int upgraded, int attempts) {
        const std::string file_sha256(64, file_digest);
        return nlohmann::json{{"yield",
                               {{"station", station},
                                {"slot", "/dev/ttyUSB" + std::to_string(slot)},
                                {"image_sha256", std::string(64, image)},
                                {"files", {{{"file", file}, {"file_sha256", file_sha256}}}},
                                {"file_sha256", file_sha256},
                                {"file", file},
                                {"upgraded", upgraded},
                                {"attempts", attempts}}}};
    };
    const std::vector<nlohmann::json> expected = {
        yield("line-3", 0, 'c', 'a', "fw-1.06.bin", 1, 2), // records 0, 4 (4 failed)
        yield("line-3", 1, 'c', 'a', "fw-1.06.bin", 2, 2), // 1, 5
        yield("line-3", 2, 'c', 'a', "fw-1.06.bin", 1, 1), // 2
        yield("line-3", 3, 'd', 'b', "fw-1.07.bin", 1, 1), // 3
        yield("line-4", 0, 'c', 'a', "fw-1.06.bin", 1, 1), // 8
        yield("line-4", 1, 'c', 'a', "fw-1.06.bin", 0, 1), // 9 failed
        yield("line-4", 2, 'c', 'a', "fw-1.06.bin", 1, 1), // 6
        yield("line-4", 3, 'c', 'a', "fw-1.06.bin", 1, 1), // 7
        {{"failure", {{"result", "no-answer"}, {"reason", "设备无应答"}, {"count", 2}}}},
    };
    EXPECT_EQ(lines, expected);

    // The journal gives the same summary; the period narrows it.
    EXPECT_EQ(RunFlash({"log", "--log", journal_, "--summary", "--json"}).out, run.out);
    const FlashRun table = RunFlash(
        {"log", "--factory-db", url_, "--summary", "--since", "2026-12-16T10:15:53Z", "--utc"});
    EXPECT_NE(table.out.find("良率（2026-12-16 10:15:53 至 2026-12-16 10:15:54）"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("失败原因"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("设备无应答"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("line-3"), std::string::npos) << table.out;
}

TEST_F(FlashFactory, ABadConnectionStringIsRefusedBeforeAnyPortAndWithoutItsPassword) {
    const std::string file = WriteFirmware("firmware.bin", 1024);
    AddDevice();
    const FlashRun run = RunFlash({"upgrade", "-p", Com(0), "--model", "QZ-Kite", "--log",
                                   journal_, "--factory-db", "host=x nonsense=1 password=pw-77",
                                   file});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("nonsense"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("pw-77"), std::string::npos) << run.err;
    EXPECT_EQ(Device(0).GetCounters().run, 0u);

    // The environment's database concerns the commands that make records, not the others.
    const FlashRun list = RunFlash({"list"}, {"QZ_FACTORY_DB=nonsense=1"});
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(RunFlash({"forward"}, {"QZ_FACTORY_DB=nonsense=1"}).exit_code, 2);
}

// A constraint an administrator added refuses a record: the record is kept aside with its
// reason, counted by `forward` (which then fails) and by `log --summary`, and goes in once the
// constraint is lifted.
TEST_F(FlashFactory, ARecordARuleRefusesIsKeptCountedAndSentOnceTheRuleIsLifted) {
    server_.Query("ALTER TABLE qz_attempts ADD CONSTRAINT no_unanswered "
                  "CHECK (result <> 'no-answer')");
    AppendJournal(journal_, MakeRecords(4)); // record 4 of 5 has no answer
    AppendJournal(journal_, {MakeRecord(4)});
    const std::string aside = journal_ + ".refused";

    FlashRun run = RunFlash({"forward", "--log", journal_, "--factory-db", url_});
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    EXPECT_NE(run.out.find("已上传 4 条记录，0 条待上传，1 条被拒收"), std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("1 条记录被工厂数据库拒收"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no_unanswered"), std::string::npos) << run.err;
    EXPECT_NE(ReadText(aside).find(MakeRecord(4).attempt), std::string::npos);
    EXPECT_EQ(RowCount(), 4);
    for (const char *format : {"--summary", "--json"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> words = {"log", "--log", journal_, "--summary"};
        if (std::string(format) == "--json")
            words.push_back("--json");
        const FlashRun summary = RunFlash(words);
        EXPECT_EQ(summary.exit_code, 0) << summary.err;
        EXPECT_NE(summary.out.find(std::string(format) == "--json"
                                       ? "{\"refused\":{\"count\":1,\"file\":\"" + aside + "\"}}"
                                       : "1 条记录被工厂数据库拒收"),
                  std::string::npos)
            << summary.out;
    }

    server_.Query("ALTER TABLE qz_attempts DROP CONSTRAINT no_unanswered");
    run = RunFlash({"forward", "--log", journal_, "--factory-db", url_});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "已上传 1 条记录，0 条待上传\n");
    EXPECT_EQ(RowCount(), 5);
    EXPECT_FALSE(std::ifstream(aside)) << "nothing is left aside";
    EXPECT_EQ(RunFlash({"log", "--log", journal_, "--summary"}).out.find("拒收"),
              std::string::npos);
}

// The station's line counts what the database refused.
TEST_F(FlashFactory, AStationsLineCountsTheRecordsTheDatabaseRefused) {
    using namespace std::chrono_literals;
    server_.Query("ALTER TABLE qz_attempts ADD CONSTRAINT known_lines "
                  "CHECK (station <> 'line-9')");
    const std::string file = WriteFirmware("firmware.bin", 1024);
    AddDevice();
    FlashProcess station(FlashProgram(),
                         {"station", "-p", Com(0), "--model", "QZ-Kite", "--log", journal_,
                          "--factory-db", url_, "--station", "line-9", file});
    ASSERT_TRUE(station.started());
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (ReadText(journal_ + ".refused").empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(1s); // the station's line catches up at its next redraw
    station.Signal(SIGINT);
    const FlashRun run = station.Finish(30s);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("1 条记录被工厂数据库拒收"), std::string::npos) << run.out;
    EXPECT_EQ(RowCount(), 0);
}

// A table an administrator keeps locked holds up neither an upgrade's end nor a station's:
// each ends within its bound, and the records wait in the journal.
TEST_F(FlashFactory, ALockedTableHoldsUpNeitherAnUpgradeNorAStation) {
    using namespace std::chrono_literals;
    PgSession admin(server_.AdminConnection());
    admin.Run("BEGIN");
    admin.Run("LOCK TABLE qz_attempts");
    const std::string file = WriteFirmware("firmware.bin", 1024);
    AddDevice();
    FlashProcess upgrade(FlashProgram(), {"upgrade", "-p", Com(0), "--model", "QZ-Kite", "--log",
                                          journal_, "--factory-db", url_, file});
    const FlashRun upgraded = upgrade.Finish(40s);
    EXPECT_EQ(upgraded.exit_code, 0) << "-1: still running after 40 s\n" << upgraded.err;
    EXPECT_NE(upgraded.err.find("1 条记录待上传"), std::string::npos) << upgraded.err;

    AddDevice();
    FlashProcess station(FlashProgram(), {"station", "-p", Com(1), "--model", "QZ-Kite", "--log",
                                          journal_, "--factory-db", url_, file});
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (Lines(ReadText(journal_)).size() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    station.Signal(SIGINT);
    const FlashRun stopped = station.Finish(40s);
    EXPECT_EQ(stopped.exit_code, 0) << "-1: still running after 40 s\n"
                                    << stopped.out << stopped.err;
    EXPECT_EQ(Lines(ReadText(journal_)).size(), 2u);

    admin.Close();
    EXPECT_EQ(RunFlash({"forward", "--log", journal_, "--factory-db", url_}).exit_code, 0);
    EXPECT_EQ(RowCount(), 2);
}

// A password on the command line is in the process list for the process's life: the tool
// warns of it, and takes the password from PGPASSWORD or a password file without a word.
TEST_F(FlashFactory, APasswordOnTheCommandLineIsWarnedOfTheOtherWaysAreNot) {
    AppendJournal(journal_, {MakeRecord(0)});
    const std::string port = std::to_string(server_.port());
    const std::string bare = "postgresql://qz_station@127.0.0.1:" + port + "/postgres";
    const std::string passfile = folder_.path() + "/pgpass";
    std::ofstream(passfile) << "127.0.0.1:" << port << ":*:qz_station:" << kPassword << "\n";
    ASSERT_EQ(::chmod(passfile.c_str(), 0600), 0);
    struct Case {
        const char *name;
        std::vector<std::string> words;
        std::vector<std::string> environment;
        bool warned;
    };
    const std::vector<Case> cases = {
        {"in_the_url", {"--factory-db", url_}, {}, true},
        {"PGPASSWORD", {"--factory-db", bare}, {std::string("PGPASSWORD=") + kPassword}, false},
        {"passfile", {"--factory-db", bare + "?passfile=" + passfile}, {}, false},
        {"PGPASSFILE", {"--factory-db", bare}, {"PGPASSFILE=" + passfile}, false},
        {"QZ_FACTORY_DB", {}, {"QZ_FACTORY_DB=" + url_}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"forward", "--log", journal_};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const FlashRun run = RunFlash(words, c.environment);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err.find("进程列表") != std::string::npos, c.warned) << run.err;
        EXPECT_EQ(run.err.find(kPassword), std::string::npos) << run.err;
    }
    EXPECT_EQ(RowCount(), 1);
}

} // namespace

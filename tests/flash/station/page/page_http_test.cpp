// The station's page over plain HTTP, against the real qz-flash station: what it refuses,
// how many clients it takes, clients that stop reading, and its metrics as Prometheus reads
// them.
#include "tests/flash/station/page/page_fixture.h"
#include "tests/flash/station/page/raw_client.h"
#include "tests/flash/station/page/web_driver.h"

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace flash_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class PageOverHttp : public PageFixture {};

struct Request {
    const char *name;
    std::string bytes;
    int status;         // 0: closed without an answer
    const char *body;   // the body, a plain line of ours, holds this; nullptr: the server's own
    const char *header; // the answer carries this header line ("" none to check)
};

void PrintTo(const Request &row, std::ostream *out) {
    *out << row.name;
}

const char kAllow[] = "Allow: GET, HEAD\r\n";
// The page forbids itself anything but its own inline style and script, and its own feed.
const char kPolicy[] = "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; "
                       "script-src 'unsafe-inline'; connect-src 'self'\r\n";

const Request kRequests[] = {
    {"Post", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", 405, "只支持 GET 和 HEAD",
     kAllow},
    {"Delete", "DELETE /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 405, "只支持 GET 和 HEAD", kAllow},
    {"PutWithABody", "PUT /api/state HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello", 405,
     "只支持 GET 和 HEAD", kAllow},
    // Refused by the server itself before the routes see them.
    {"NotHttp", "HELLO\r\n\r\n", 0, nullptr, ""},
    {"HeadPastTheClientsMemory",
     "GET / HTTP/1.1\r\nHost: a\r\n" +
         [] {
             std::string headers;
             for (int i = 0; i < 6; ++i)
                 headers += "X-Big-" + std::to_string(i) + ": " + std::string(7000, 'c') + "\r\n";
             return headers;
         }() +
         "\r\n",
     431, nullptr, ""},
    {"TargetTooLong", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", 414,
     "请求过大", ""},
    {"HeaderTooLong", "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n",
     431, "请求过大", ""},
    {"BodyTooLarge",
     "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x'), 413,
     "请求过大", ""},
    {"UnknownPath", "GET /etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", 404, "找不到该页面", ""},
    {"PathOutOfThePage", "GET /../../etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", 404, "找不到该页面",
     ""},
    {"HeadOfThePage", "HEAD / HTTP/1.1\r\nHost: a\r\n\r\n", 200, "", kPolicy},
};

class RefusedRequest : public PageFixture, public ::testing::WithParamInterface<Request> {};

TEST_P(RefusedRequest, GetsAPlainAnswerAndChangesNothing) {
    FlashProcess station = StartStation({Com(0)});
    // The state once the station has begun: its slot is there.
    PageAnswer before = Get("/api/state");
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         before.body.find(Com(0)) == std::string::npos && std::chrono::steady_clock::now() < until;
         before = Get("/api/state"))
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(before.body.find(Com(0)), std::string::npos) << before.body;

    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    client.Send(GetParam().bytes);
    const std::string response = client.Receive(10s, "\r\n\r\n");
    EXPECT_EQ(StatusOf(response), GetParam().status) << response.substr(0, 300);
    const std::string body = BodyOf(response + client.Receive(300ms));
    if (!GetParam().body)
        EXPECT_TRUE(client.ClosedByServer()) << "closed with the answer";
    else if (GetParam().body[0] == '\0')
        EXPECT_EQ(body, "") << "headers only";
    else
        EXPECT_NE(body.find(GetParam().body), std::string::npos) << body;
    if (GetParam().body) {
        EXPECT_NE(response.find("Content-Type: text/"), std::string::npos)
            << response.substr(0, 300);
    }
    EXPECT_NE(response.find(GetParam().header), std::string::npos) << response.substr(0, 300);

    const PageAnswer after = Get("/api/state");
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, before.body);
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(10s).exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, RefusedRequest, ::testing::ValuesIn(kRequests),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageOverHttp, TheSixtyFifthClientGets503) {
    FlashProcess station = StartStation({Com(0)});
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<RawClient>(port_));
        clients.back()->Send("GET /events HTTP/1.1\r\nHost: a\r\n\r\n");
        ASSERT_NE(clients.back()->Receive(10s, "event: state").find("event: state"),
                  std::string::npos)
            << "client " << i << " is followed";
    }
    RawClient over(port_);
    over.Send("GET /api/state HTTP/1.1\r\nHost: a\r\n\r\n");
    const std::string refused = over.Receive(10s);
    EXPECT_EQ(StatusOf(refused), 503) << refused;
    EXPECT_NE(BodyOf(refused).find("服务繁忙"), std::string::npos) << refused;

    // Once clients go, their places are free again.
    clients.clear();
    const auto until = std::chrono::steady_clock::now() + 40s;
    PageAnswer again = Get("/api/state");
    while (again.status != 200 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(200ms);
        again = Get("/api/state");
    }
    EXPECT_EQ(again.status, 200);
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(10s).exit_code, 0);
}

TEST_F(PageOverHttp, ClientsThatReadNothingNeverHoldUpASlot) {
    UseImage(20 * 1024);
    FlashProcess station = StartStation({Com(0), Com(1)}, {"-b", "115200"});
    // Followers that never read, with room for almost nothing, and clients that never ask.
    std::vector<std::unique_ptr<RawClient>> stuck;
    for (int i = 0; i < 40; ++i) {
        stuck.push_back(std::make_unique<RawClient>(port_, 1024));
        stuck.back()->Send("GET /events HTTP/1.1\r\nHost: a\r\n\r\n");
    }
    for (int i = 0; i < 8; ++i)
        stuck.push_back(std::make_unique<RawClient>(port_));

    devsim::DeviceOptions paced = Quiet();
    paced.baud = 115200;
    devsim::SimulatedDevice &first = Plug(0, paced);
    devsim::SimulatedDevice &second = Plug(1, paced);
    const std::vector<json> records = WaitForRecords(2, 30s);
    ASSERT_EQ(records.size(), 2u);
    for (const json &record : records) {
        EXPECT_EQ(record["result"], "upgraded");
        EXPECT_EQ(record["resends"], 0) << "no block waited past its time-out";
    }
    EXPECT_EQ(first.Image(), Expected(file_, 1024));
    EXPECT_EQ(second.Image(), Expected(file_, 1024));
    EXPECT_EQ(Get("/api/state").status, 200) << "the page still serves others";
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(10s).exit_code, 0);
}

// How a client that stalls is let go: what it does, and when the station lets go of its
// connection, in seconds from the moment the page began to wait for it (the connection, the
// answer sent, the answer stuck).
struct Stall {
    const char *name;
    int receive_buffer;        // 0: the system's own
    std::string request;       // sent at once
    std::string dribble;       // then a byte of it every 200 ms, "" none
    bool waits_for_the_answer; // the wait begins once the answer came
    double earliest, latest;   // the promise and a margin for a busy machine
};

const Stall kStalls[] = {
    // A request must arrive whole within 2 s.
    {"SendsNothing", 0, "", "", false, 1.8, 3.5},
    {"DribblesItsRequest", 0, "GET / HTTP/1.1\r\n", "Host: a\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaa\r\n",
     false, 1.8, 3.5},
    // A kept-alive connection with no new request after 1 s.
    {"IdleAfterAnAnswer", 0, "GET /api/state HTTP/1.1\r\nHost: a\r\n\r\n", "", true, 0.8, 2.5},
    // An answer the client takes nothing of for 5 s: a thousand pages asked at once, to fill
    // every buffer on the way.
    {"ReadsNothing", 1024,
     [] {
         std::string asks;
         for (int i = 0; i < 1000; ++i)
             asks += "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
         return asks;
     }(),
     "", false, 4.8, 8.0},
};

TEST_F(PageOverHttp, StalledClientsAreLetGoAsPromised) {
    FlashProcess station = StartStation({Com(0)});
    std::vector<double> let_go(std::size(kStalls), -1);
    std::vector<std::thread> clients;
    for (size_t row = 0; row < std::size(kStalls); ++row)
        clients.emplace_back([&, row] {
            const Stall &stall = kStalls[row];
            RawClient client(port_, stall.receive_buffer);
            auto since = std::chrono::steady_clock::now();
            // The station takes the connection from its queue first.
            while (!HoldsConnection(station.pid(), port_, client) &&
                   std::chrono::steady_clock::now() - since < 1s)
                std::this_thread::sleep_for(1ms);
            client.Send(stall.request);
            if (stall.waits_for_the_answer) {
                client.Receive(5s, "}\n");
                since = std::chrono::steady_clock::now();
            }
            for (size_t tick = 0; HoldsConnection(station.pid(), port_, client); ++tick) {
                const auto waited = std::chrono::steady_clock::now() - since;
                if (waited > 20s)
                    return;
                if (!stall.dribble.empty() && tick % 4 == 0)
                    client.Send(stall.dribble.substr(tick / 4 % stall.dribble.size(), 1));
                std::this_thread::sleep_for(50ms);
            }
            let_go[row] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
        });
    for (std::thread &client : clients)
        client.join();
    for (size_t row = 0; row < std::size(kStalls); ++row) {
        SCOPED_TRACE(kStalls[row].name);
        EXPECT_GE(let_go[row], kStalls[row].earliest) << "seconds (-1: held for 20 s)";
        EXPECT_LE(let_go[row], kStalls[row].latest) << "seconds (-1: held for 20 s)";
    }
    EXPECT_EQ(Get("/api/state").status, 200);
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(10s).exit_code, 0);
}

TEST_F(PageOverHttp, TheFeedPacesItselfAndAsksToComeBackAfterASecond) {
    // A device that acknowledges each block at once: a piece of news every few milliseconds.
    UseImage(128 * 1024 - 1);
    FlashProcess station = StartStation({Com(0)});
    RawClient follower(port_);
    follower.Send("GET /events HTTP/1.1\r\nHost: a\r\n\r\n");
    const std::string opening = follower.Receive(10s, "\n\n");
    EXPECT_NE(opening.find("\r\n\r\n"), std::string::npos) << opening;
    EXPECT_NE(BodyOf(opening).find("retry: 1000\n"), std::string::npos) << opening;

    Plug(0);
    const auto since = std::chrono::steady_clock::now();
    size_t pieces = 0;
    std::string feed;
    while (WaitForRecords(1, 0ms).empty() && std::chrono::steady_clock::now() - since < 30s) {
        const std::string more = follower.Receive(20ms);
        for (size_t at = 0; (at = more.find("\nid: ", at)) != std::string::npos; ++at)
            ++pieces;
        feed += more;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    ASSERT_EQ(WaitForRecords(1, 0ms).size(), 1u);
    EXPECT_GE(pieces, 3u) << "the feed followed the upgrade";
    EXPECT_LE(pieces, ms / 100 + 2) << "pieces in " << ms << " ms: at most one every 100 ms";
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(10s).exit_code, 0);
}

class PageServedAt : public PageFixture, public ::testing::WithParamInterface<const char *> {};

TEST_P(PageServedAt, AnswersThereAndSaysWhere) {
    host_ = GetParam();
    const bool any = host_ == "0.0.0.0";
    FlashProcess station = StartStation({Com(0)});
    // The page is shown at this computer's own name for an address of every one.
    const std::string shown = any ? "127.0.0.1:" + std::to_string(port_) : Authority();
    const PageAnswer state = Fetch("http://" + shown + "/api/state");
    EXPECT_EQ(state.status, 200);
    EXPECT_NE(state.body.find("\"slots\""), std::string::npos) << state.body;
    station.Signal(SIGINT);
    const FlashRun run = station.Finish(10s);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("工位网页：http://" + shown + "/"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Addresses, PageServedAt, ::testing::Values("0.0.0.0", "::1"),
                         [](const auto &info) {
                             return std::string(info.param[0] == '0' ? "EveryAddress"
                                                                     : "Ipv6Loopback");
                         });

TEST_F(PageOverHttp, AFeedTakenUpAgainGetsOnlyWhatChanged) {
    FlashProcess station = StartStation({Com(0)});
    RawClient first(port_);
    first.Send("GET /events HTTP/1.1\r\nHost: a\r\n\r\n");
    const std::string opening = first.Receive(10s, "\n\n");
    ASSERT_NE(opening.find("event: state"), std::string::npos) << opening;
    const size_t id_at = opening.find("id: ");
    ASSERT_NE(id_at, std::string::npos) << opening;
    const std::string id = opening.substr(id_at + 4, opening.find('\n', id_at) - id_at - 4);

    RawClient again(port_);
    again.Send("GET /events HTTP/1.1\r\nHost: a\r\nLast-Event-ID: " + id + "\r\n\r\n");
    Plug(0);
    const std::string resumed = again.Receive(20s, "event: slot");
    EXPECT_NE(resumed.find("event: slot"), std::string::npos) << resumed;
    EXPECT_EQ(resumed.find("event: state"), std::string::npos) << "not the whole state again";

    // An id of another run of the station (or none it knows) starts over with the whole.
    RawClient stranger(port_);
    stranger.Send("GET /events HTTP/1.1\r\nHost: a\r\nLast-Event-ID: 1.1\r\n\r\n");
    EXPECT_NE(stranger.Receive(10s, "event: state").find("event: state"), std::string::npos);
    EXPECT_EQ(WaitForRecords(1, 10s).size(), 1u);
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(10s).exit_code, 0);
}

TEST_F(PageOverHttp, ASecondStationOnTheSamePortIsRefused) {
    FlashProcess first = StartStation({Com(0)});
    const FlashRun second = RunFlash({"station", "-p", Com(1), "--model", "QZ-Kite", "--log",
                                      journal_, "--http", std::to_string(port_), file_});
    EXPECT_EQ(second.exit_code, 2) << second.out << second.err;
    EXPECT_NE(second.err.find("无法在 127.0.0.1:" + std::to_string(port_) + " 提供网页"),
              std::string::npos)
        << second.err;
    first.Signal(SIGINT);
    EXPECT_EQ(first.Finish(10s).exit_code, 0);
}

TEST_F(PageOverHttp, NoAnswerHoldsTheFactoryDatabasesPassword) {
    // A server that cannot be reached: the record waits, and the page says so.
    const std::string password = "s3cret-pw";
    FlashProcess station = StartStation(
        {Com(0)}, {"--factory-db", "postgresql://qz:" + password + "@127.0.0.1:1/factory"});
    Plug(0);
    ASSERT_EQ(WaitForRecords(1, 20s).size(), 1u);
    PageAnswer state;
    const auto until = std::chrono::steady_clock::now() + 20s;
    do {
        std::this_thread::sleep_for(100ms);
        state = Get("/api/state");
    } while (state.body.find("条记录待上传") == std::string::npos &&
             std::chrono::steady_clock::now() < until);
    const json factory = json::parse(state.body)["station"]["factory_db"];
    EXPECT_EQ(factory["address"], "postgresql://qz:****@127.0.0.1:1/factory") << factory;
    EXPECT_EQ(factory["waiting"], 1) << factory;
    EXPECT_EQ(factory["connected"], false);
    EXPECT_NE(factory["line"].get<std::string>().find("工厂数据库不可达，1 条记录待上传"),
              std::string::npos)
        << factory;
    const PageAnswer metrics = Get("/metrics");
    EXPECT_NE(metrics.body.find("\nqz_factory_db_records_waiting 1\n"), std::string::npos)
        << metrics.body;
    EXPECT_NE(metrics.body.find("\nqz_factory_db_connected 0\n"), std::string::npos);
    RawClient feed(port_);
    feed.Send("GET /events HTTP/1.1\r\nHost: a\r\n\r\n");
    const std::string events = feed.Receive(10s, "event: state");
    for (const std::string &answer : {state.body, metrics.body, Get("/").body, events})
        EXPECT_EQ(answer.find(password), std::string::npos) << answer.substr(0, 200);
    station.Signal(SIGINT);
    station.Finish(20s);
}

// The samples of one metric: the labels as written, and the value.
std::map<std::string, double> Samples(const std::string &metrics, const std::string &name) {
    std::map<std::string, double> samples;
    std::istringstream lines(metrics);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + "{", 0) == 0) {
            const size_t end = line.rfind("} ");
            samples[line.substr(name.size() + 1, end - name.size() - 1)] =
                std::stod(line.substr(end + 2));
        }
    return samples;
}

TEST_F(PageOverHttp, MetricsPassPromtoolAndCountAsTheJournalDoes) {
    // A slot name with a quote and a backslash, which a label must escape.
    const std::string odd = Folder() + "/a\"b\\c";
    const auto before = std::chrono::system_clock::now();
    FlashProcess station = StartStation({Com(0), Com(1), Com(2), odd});
    Plug(0);
    devsim::DeviceOptions heron = Quiet();
    heron.model_code = 41;
    Plug(1, heron);
    devsim::DeviceOptions miswriting = Quiet();
    miswriting.faults.miswrite_blocks = {2};
    Plug(2, miswriting);
    const std::vector<json> records = WaitForRecords(3, 20s);
    ASSERT_EQ(records.size(), 3u);

    // The page learns of an ending within a redraw of the station's loop.
    PageAnswer metrics;
    const auto until = std::chrono::steady_clock::now() + 10s;
    do {
        metrics = Get("/metrics");
    } while (Samples(metrics.body, "qz_station_attempts_total").size() < 3 &&
             std::chrono::steady_clock::now() < until);
    ASSERT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.content_type, "text/plain; version=0.0.4; charset=utf-8");
    std::ofstream(Folder() + "/metrics.txt") << metrics.body;
    const FlashRun promtool = FlashProcess("/bin/sh", {"-c", "promtool check metrics < \"$0\"",
                                                       Folder() + "/metrics.txt"})
                                  .Finish(30s);
    EXPECT_EQ(promtool.exit_code, 0) << promtool.out << promtool.err << metrics.body;

    std::map<std::string, double> journal;
    for (const json &record : records)
        journal["slot=\"" + record["slot"].get<std::string>() + "\",result=\"" +
                record["result"].get<std::string>() + "\""] += 1;
    EXPECT_EQ(Samples(metrics.body, "qz_station_attempts_total"), journal) << metrics.body;
    EXPECT_EQ(journal.count("slot=\"" + Com(1) + "\",result=\"wrong-model\""), 1u);

    const std::map<std::string, double> states = Samples(metrics.body, "qz_station_slot_state");
    EXPECT_EQ(states.at("slot=\"" + Folder() + "/a\\\"b\\\\c\",state=\"empty\""), 1)
        << "the label escaped";
    double in_a_state = 0;
    for (const auto &[labels, value] : states)
        in_a_state += value;
    EXPECT_EQ(in_a_state, 4) << "each slot in one state";

    const std::string sha = records[0]["file_sha256"];
    const std::map<std::string, double> image = Samples(metrics.body, "qz_station_image_info");
    ASSERT_EQ(image.size(), 1u);
    EXPECT_NE(image.begin()->first.find("sha256=\"" + sha + "\""), std::string::npos);
    const std::map<std::string, double> started =
        Samples(metrics.body, "qz_station_start_time_seconds");
    ASSERT_EQ(started.size(), 1u);
    const double before_s = std::chrono::duration<double>(before.time_since_epoch()).count();
    EXPECT_GE(started.begin()->second, before_s - 1);
    EXPECT_LE(started.begin()->second, before_s + 30);
    EXPECT_NE(metrics.body.find("\nqz_journal_write_failures_total 0\n"), std::string::npos);
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(10s).exit_code, 0);
}

} // namespace
} // namespace flash_test

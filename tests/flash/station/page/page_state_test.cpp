// The page's state, its JSON and its feed in one process, as the station's loop and the
// server's threads meet them: the state changed through the page's own listener among the
// station's outputs, the feed read piece by piece as the server reads it.
#include "tools/flash/station/page/page_json.h"
#include "tools/flash/station/page/page_report.h"
#include "tools/flash/station/page/page_routes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

SlotView View(const std::string &name) {
    SlotView view;
    view.name = name;
    view.count = 20;
    return view;
}

// The slot after a board was upgraded there.
SlotView AfterASuccess(const std::string &name) {
    SlotView view = View(name);
    view.ended = true;
    view.result = ExitStatus::Success;
    view.attempts = view.upgraded = 1;
    return view;
}

struct Event {
    std::string name;
    json data;
};

// The events of one piece of the feed.
std::vector<Event> Events(const std::string &piece) {
    std::vector<Event> events;
    std::string name;
    size_t at = 0;
    while (at < piece.size()) {
        const size_t end = piece.find('\n', at);
        const std::string line = piece.substr(at, end - at);
        at = end == std::string::npos ? piece.size() : end + 1;
        if (line.rfind("event: ", 0) == 0)
            name = line.substr(7);
        else if (line.rfind("data: ", 0) == 0)
            events.push_back({name, json::parse(line.substr(6))});
    }
    return events;
}

std::string IdOf(const std::string &piece) {
    const size_t at = piece.find("id: ");
    return at == std::string::npos ? "" : piece.substr(at + 4, piece.find('\n', at) - at - 4);
}

class PageStateTest : public ::testing::Test {
protected:
    PageStateTest()
        : state_(std::make_shared<PageState>(PageFacts{{}, std::chrono::system_clock::now()})),
          routes_(state_, FeedPace{10ms, 5000ms}), report_(state_) {}

    std::shared_ptr<EventStream> Feed(const std::string &last_event_id = "") {
        return routes_.Serve({"GET", "/events", false, last_event_id}).stream;
    }
    static std::string Next(EventStream &feed) {
        std::string piece;
        EXPECT_TRUE(feed.Next(&piece));
        return piece;
    }

    std::shared_ptr<PageState> state_;
    PageRoutes routes_;
    PageReport report_;
};

// A screen that asked before the station had laid out its slots (a restart: the page is up
// before the slots are) has no tiles to change: it gets the whole state again once they are
// there, whether its feed was open all along or taken up again by its last piece's id.
TEST_F(PageStateTest, AFeedFromBeforeTheSlotsExistGetsTheWholeStateOnceTheyDo) {
    const std::shared_ptr<EventStream> open = Feed();
    const std::string first = Next(*open);
    ASSERT_EQ(Events(first).size(), 1u);
    EXPECT_EQ(Events(first)[0].name, "state");
    EXPECT_TRUE(Events(first)[0].data["slots"].empty());
    const std::shared_ptr<EventStream> resumed = Feed(IdOf(first));

    report_.Ready({View("COM1"), View("COM2")}, "/var/lib/journal.jsonl");
    for (EventStream *feed : {open.get(), resumed.get()}) {
        const std::vector<Event> events = Events(Next(*feed));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "state");
        EXPECT_EQ(events[0].data["slots"].size(), 2u);
    }
}

// The station's end reaches every feed before the feed ends, and the page waits for it.
TEST_F(PageStateTest, TheStationsEndGoesOutBeforeTheFeedEnds) {
    report_.Ready({View("COM1")}, "journal.jsonl");
    const std::shared_ptr<EventStream> feed = Feed();
    Next(*feed);
    report_.Summary({View("COM1")}, 0);
    std::atomic<bool> closed{false};
    std::thread page_going([&] {
        state_->Close();
        closed = true;
    });
    // The claim is that the page does not go within this time while its feed owes its last
    // piece.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(closed) << "the page waits for its feeds' last pieces";
    std::string last, after;
    const bool sent = feed->Next(&last);
    const bool more = feed->Next(&after);
    page_going.join();
    EXPECT_TRUE(sent) << "the station's end goes out";
    EXPECT_FALSE(more) << "then the feed ends";
    const std::vector<Event> events = Events(last);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].name, "station");
    EXPECT_EQ(events[0].data["ended"], true);
}

// Records written late: the pause ends and they count as any other.
TEST_F(PageStateTest, HeldRecordsWrittenLateEndThePauseAndCount) {
    report_.Ready({View("COM1")}, "journal.jsonl");
    AttemptRecord record;
    record.result = "upgraded";
    // As the station tells it: the record that could not be written, then the pause.
    report_.Unrecorded(View("COM1"), record, "No space left on device");
    report_.Held("No space left on device", record);
    EXPECT_EQ(StationJson(state_->Read())["held"], "No space left on device");

    report_.RecordedLate(AfterASuccess("COM1"), record);
    report_.Resumed();
    const PageSnapshot now = state_->Read();
    EXPECT_EQ(StationJson(now)["held"], nullptr);
    EXPECT_EQ(StationJson(now)["journal_failures"], 1);
    EXPECT_EQ(TileJson(now.slots[0])["results"], json({{"upgraded", 1}}));
}

// What a tile's large area shows (`now`) is the board in the slot now; the last ended
// attempt stays in `last` and in the fields of old (ended, result, result_word, ground).
struct TileCase {
    const char *name;
    std::function<void(SlotView &)> change; // from the slot after a success
    json now;
    json yield;
};

TEST(TileYield, IsRoundedDownToOneDecimalAsTheLogShowsIt) {
    SlotTile tile;
    tile.view = View("COM1");
    tile.view.attempts = tile.view.upgraded = 2;
    tile.view.failed = 1;
    ++tile.view.attempts;
    EXPECT_EQ(TileJson(tile)["yield_text"], "66.6%");
}

void PrintTo(const TileCase &row, std::ostream *out) {
    *out << row.name;
}

class TileNow : public ::testing::TestWithParam<TileCase> {};

TEST_P(TileNow, ShowsTheBoardThereNowAndTheLastResultApart) {
    SlotView view = AfterASuccess("COM1");
    GetParam().change(view);
    SlotTile tile;
    tile.view = view;
    const json shown = TileJson(tile);
    EXPECT_EQ(shown["now"], GetParam().now);
    EXPECT_EQ(shown["yield"], GetParam().yield);
    // The page shows the yield as the station's summary and log do: one decimal.
    EXPECT_EQ(shown["yield_text"], GetParam().yield.is_null()
                                       ? json(nullptr)
                                       : json(GetParam().yield.dump() + ".0%"));
    if (view.ended) {
        EXPECT_EQ(shown["ended"], true);
        EXPECT_EQ(shown["last"]["result"], ResultKey(view.result));
        EXPECT_EQ(shown["last"]["result_word"], ResultWord(view.result));
        EXPECT_EQ(shown["result_word"], ResultWord(view.result));
        EXPECT_EQ(shown["ground"], shown["last"]["ground"]);
    } else {
        EXPECT_EQ(shown["last"], nullptr);
        EXPECT_EQ(shown["ground"], "none");
    }
}

json Now(const char *ground, const char *word, json percent = nullptr, json reason = nullptr) {
    return {{"ground", ground}, {"word", word}, {"percent", percent}, {"reason", reason}};
}

const char kWrongModel[] = "设备为 QZ-Heron，不是 QZ-Kite：未写入任何数据";

const TileCase kTiles[] = {
    {"NothingYet", [](SlotView &v) { v = View("COM1"); }, Now("waiting", "等待设备"), nullptr},
    {"TheNextBoardAsked",
     [](SlotView &v) {
         v.state = SlotState::Asking;
         v.present = true;
         ++v.attempts;
     },
     Now("busy", "升级中", 0), 100},
    {"TheNextBoardWritten",
     [](SlotView &v) {
         v.state = SlotState::Writing;
         v.present = true;
         v.done = 5;
         ++v.attempts;
     },
     Now("busy", "升级中", 25), 100},
    {"ItsOwnSuccess",
     [](SlotView &v) {
         v.state = SlotState::Shown;
         v.present = true;
     },
     Now("good", "成功"), 100},
    {"ItsOwnFailure",
     [](SlotView &v) {
         v.state = SlotState::Shown;
         v.present = true;
         v.result = ExitStatus::WrongModel;
         v.reason = kWrongModel;
         v.attempts = 2;
         v.failed = 1;
     },
     Now("bad", "型号不符", nullptr, kWrongModel), 50},
    {"ItsRecordBeingWritten",
     [](SlotView &v) {
         v.state = SlotState::Recording;
         v.present = true;
     },
     Now("good", "成功"), 100},
    {"PulledOut",
     [](SlotView &v) {
         v.result = ExitStatus::WrongModel;
         v.reason = kWrongModel;
     },
     Now("waiting", "等待设备"), 100},
    {"PulledOutWhileItsRecordIsHeld", [](SlotView &v) { v.state = SlotState::Recording; },
     Now("waiting", "等待设备"), 100},
    {"ANewBoardWaitsForTheStation",
     [](SlotView &v) {
         v.state = SlotState::Shown;
         v.present = v.waiting = true;
     },
     Now("waiting", "待升级"), 100},
    {"PluggedInWhileTheStationIsPaused", [](SlotView &v) { v.waiting = true; },
     Now("waiting", "待升级"), 100},
    {"Refused",
     [](SlotView &v) {
         v.state = SlotState::Refused;
         v.refusal = "open fail：Permission denied";
     },
     Now("refused", "不可用", nullptr, "open fail：Permission denied"), 100},
};

INSTANTIATE_TEST_SUITE_P(Tiles, TileNow, ::testing::ValuesIn(kTiles),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

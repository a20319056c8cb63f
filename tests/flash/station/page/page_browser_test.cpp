// The station's page in a real browser (headless Chromium over WebDriver) while the real
// qz-flash station upgrades simulated devices: what the page shows is read from its DOM,
// after the page's own script put it there from the live feed. One browser serves every test.
#include "tests/flash/station/page/page_fixture.h"
#include "tests/flash/station/page/web_driver.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace flash_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A slot's name is outside input: markup in it must show as text.
const char kMarkupName[] = "<b id=\"evil\">&'x\"";
// The least size a reason is set in: read from a few metres on a line's screen.
constexpr double kReadablePx = 14;

// Each tile as the page shows it, and what a reader sees of it: the large area's words whole
// (nothing past its box), the reason's size, the large area's size, and whether anything of
// the tile is cut.
const char kReadTiles[] = R"JS(
return Array.from(document.querySelectorAll("#slots .tile")).map((t) => {
  const q = (c) => t.querySelector(c);
  const px = (e) => parseFloat(getComputedStyle(e).fontSize);
  const reason = q(".reason"), area = q(".big"), big = area.getBoundingClientRect();
  return {
    state: t.dataset.state, ground: t.dataset.ground,
    name: q(".name").textContent, port: q(".port").textContent,
    word: q(".word").textContent, percent: q(".percent").textContent,
    bar: q(".fill").style.width, text: q(".state").textContent,
    device: q(".device").textContent, reason: reason.textContent, hover: reason.title,
    last: q(".last").textContent, counts: q(".counts").textContent,
    markup: t.querySelectorAll(".name b").length,
    // A glyph may stand a little past its line (a CJK font's own height); a line cut off
    // stands a whole line past the box.
    reason_whole: reason.scrollHeight <= reason.clientHeight + px(reason) / 4 &&
                  area.scrollHeight <= area.clientHeight + 1 &&
                  area.scrollWidth <= area.clientWidth + 1 &&
                  reason.getBoundingClientRect().bottom <= big.bottom,
    reason_px: px(reason),
    word_px: px(q(".word")),
    big: [Math.round(big.width), Math.round(big.height)],
    cut: t.scrollHeight > t.clientHeight + 1 || t.scrollWidth > t.clientWidth + 1 };
});
)JS";

const char kFits[] = "const e = document.documentElement; return [e.scrollWidth <= innerWidth, "
                     "e.scrollHeight <= innerHeight, innerWidth, innerHeight];";

std::string Text(const std::string &id) {
    return "return document.getElementById('" + id + "').textContent;";
}
std::string TextIs(const std::string &id, const std::string &text) {
    return "return document.getElementById('" + id + "').textContent === '" + text + "';";
}
std::string Shown(const std::string &id) {
    return "return !document.getElementById('" + id + "').hidden;";
}

void Save(const std::vector<uint8_t> &png, const std::string &path) {
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(png.data()),
               static_cast<std::streamsize>(png.size()));
}

// A screenshot beside the README's: build/station-page-<what>.png.
std::string ShotPath(const std::string &what) {
    const std::string readme = QZ_PAGE_SCREENSHOT;
    return readme.substr(0, readme.size() - 4) + "-" + what + ".png";
}

// Another program holding a port, as this tool's own lock says: the slot cannot open it.
class PortHolder {
public:
    explicit PortHolder(const std::string &path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0) << path;
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
    }
    ~PortHolder() { ::close(fd_); }
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;

private:
    int fd_;
};

// A tile that shows a board being asked or written shows that, large, and nothing earlier:
// the first tile that does not, "" when all do.
std::string NotShownAsBusy(const json &tiles) {
    for (const json &tile : tiles) {
        const std::string state = tile["state"];
        if ((state == "opening" || state == "asking" || state == "writing") &&
            (tile["ground"] != "busy" || tile["word"] != "升级中"))
            return tile.dump();
    }
    return "";
}

class PageInABrowser : public PageFixture {
protected:
    static void SetUpTestSuite() {
        profile_ = qz_test::NewTempFolder("qz-page-browser");
        browser_ = new WebBrowser(profile_, 1920, 1080);
    }
    static void TearDownTestSuite() {
        delete browser_;
        browser_ = nullptr;
        std::filesystem::remove_all(profile_);
    }

    // The suite's browser on the station's page, `width` x `height` of it on the screen.
    bool OpenPage(int width = 1920, int height = 1080) {
        if (!browser_->error().empty() || !browser_->Open(Url()))
            return false;
        return browser_->ResizeViewport(width, height);
    }
    // Waits until the page follows the station and shows its `count` tiles.
    bool Following(size_t count) {
        return browser_->WaitFor("return document.body.dataset.link === 'up' && "
                                 "document.querySelectorAll('.tile').length === " +
                                     std::to_string(count) + ";",
                                 20s);
    }
    json Tiles() { return browser_->Run(kReadTiles); }
    // Reads the tiles every 50 ms until `done` says so (or 60 s pass), each read handed to
    // `each`; every tile of a board being asked or written must show it as such. The last read.
    json Watch(const std::function<bool(const json &)> &done,
               const std::function<void(const json &)> &each = nullptr) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        json tiles;
        std::string not_busy;
        bool shown = false;
        do {
            tiles = Tiles();
            if (!tiles.is_array())
                break;
            if (not_busy.empty())
                not_busy = NotShownAsBusy(tiles);
            if (each)
                each(tiles);
            shown = done(tiles);
            if (!shown)
                std::this_thread::sleep_for(50ms);
        } while (!shown && std::chrono::steady_clock::now() < until);
        EXPECT_TRUE(shown) << "the page never showed it: " << tiles;
        EXPECT_EQ(not_busy, "") << "a board being asked or written is shown as such";
        return tiles;
    }

    static std::string profile_;
    static WebBrowser *browser_;
};

std::string PageInABrowser::profile_;
WebBrowser *PageInABrowser::browser_ = nullptr;

// A line as it is: a board being written, a failure with its whole reason, a slot whose port
// another program holds, empty slots, and a second board in a slot whose first one was
// upgraded. The README's screenshot.
TEST_F(PageInABrowser, ALineShowsTheBoardThereNowAndEachReasonWhole) {
    UseHexImage(8 * 1024, "QZ-Kite_v1.06_20261218.hex"); // 8 blocks
    devsim::SimulatedDevice &another_programs = Plug(2);
    PortHolder holder(another_programs.SlavePath());
    std::vector<std::string> slots;
    for (int i = 0; i < 6; ++i)
        slots.push_back(Com(i));
    FlashProcess station = StartStation(slots, {"--station", "SMT-3", "-b", "38400"});
    ASSERT_TRUE(OpenPage());
    ASSERT_TRUE(Following(6));
    // The held port is tried for a second before the slot is refused.
    json tiles = Watch([](const json &t) { return t[2]["state"] == "refused"; });
    for (int i : {0, 1, 3, 4, 5}) {
        EXPECT_EQ(tiles[i]["ground"], "waiting") << i;
        EXPECT_EQ(tiles[i]["word"], "等待设备") << i;
        EXPECT_EQ(tiles[i]["last"], "") << i;
    }
    EXPECT_EQ(tiles[2]["ground"], "refused");
    EXPECT_EQ(tiles[2]["word"], "不可用");
    EXPECT_NE(tiles[2]["reason"].get<std::string>().find("open fail："), std::string::npos);
    EXPECT_EQ(browser_->Run(Shown("unusable")), false) << "one slot of six cannot work";

    devsim::DeviceOptions paced = Quiet();
    paced.baud = 38400; // about a quarter of a second a block
    devsim::SimulatedDevice &fixture = Plug(3, paced);
    Watch([](const json &t) { return t[3]["state"] == "shown"; });
    EXPECT_EQ(Tiles()[3]["ground"], "good");

    // The next board behind the same adapter, while a failing one and a slow one come.
    fixture.Announce();
    devsim::DeviceOptions miswriting = Quiet();
    miswriting.faults.miswrite_blocks = {3};
    devsim::SimulatedDevice &failing = Plug(1, miswriting);
    devsim::DeviceOptions slow = Quiet();
    slow.baud = 4800; // about two seconds a block: still written when the station ends
    Plug(0, slow);
    json second; // the adapter's tile while its second board was written
    tiles = Watch(
        [](const json &t) {
            return t[1]["state"] == "shown" && t[3]["state"] == "shown" &&
                   t[3]["counts"].get<std::string>().rfind("共2", 0) == 0;
        },
        [&](const json &t) {
            if (t[3]["state"] == "writing" && t[3]["bar"] != "0%")
                second = t[3];
        });
    ASSERT_TRUE(second.is_object()) << "the second board's writing was seen";
    EXPECT_EQ(second["last"], "上次：成功") << "the first board's result, small";
    EXPECT_EQ(second["percent"], second["bar"]) << "the large percent and the bar agree";
    EXPECT_EQ(second["text"], "升级中 " + second["bar"].get<std::string>());
    EXPECT_EQ(second["counts"], "共2 成功1 失败0 良率 100.0%")
        << "the board being written is no failure";
    EXPECT_EQ(second["device"], "QZ-Kite 1.05");

    std::map<std::string, json> records;
    for (const json &record : WaitForRecords(3, 10s))
        records[record["slot"]] = record; // the adapter's second board's record last
    const json &bad = tiles[1];
    EXPECT_EQ(bad["ground"], "bad");
    EXPECT_EQ(bad["word"], "校验失败");
    EXPECT_EQ(bad["text"], "已结束：校验失败，请取下设备");
    EXPECT_EQ(bad["reason"], records[Com(1)]["reason"]) << "the whole reason";
    EXPECT_EQ(bad["hover"], bad["reason"]);
    EXPECT_TRUE(bad["reason_whole"]) << bad;
    EXPECT_GE(bad["reason_px"].get<double>(), kReadablePx) << bad;
    EXPECT_EQ(bad["counts"], "共1 成功0 失败1 良率 0.0%");
    EXPECT_EQ(bad["big"], tiles[3]["big"]) << "a failure's ground is as large as a success's";
    EXPECT_EQ(tiles[3]["ground"], "good");
    EXPECT_EQ(tiles[3]["word"], "成功");
    EXPECT_EQ(tiles[3]["reason"], "") << "a success needs no reason";
    EXPECT_EQ(tiles[3]["port"], Com(3));
    EXPECT_EQ(tiles[3]["counts"], "共2 成功2 失败0 良率 100.0%");
    EXPECT_EQ(tiles[0]["state"], "writing") << "the slow board is still being written";
    for (const json &tile : tiles)
        EXPECT_FALSE(tile["cut"]) << tile;
    EXPECT_EQ(browser_->Run(kFits)[1], true) << "six tiles fill the screen, no more";
    EXPECT_GE(tiles[1]["word_px"].get<double>(), 60) << "three metres away";

    // The header names what the device receives: the image's size and SHA-256 beside its
    // CRC16, and the HEX file's own.
    const json &record = records[Com(3)];
    EXPECT_EQ(browser_->Run(Text("size")), std::to_string(record["image_size"].get<int>()));
    EXPECT_EQ(browser_->Run(Text("sha")), record["image_sha256"].get<std::string>().substr(0, 12));
    EXPECT_EQ(browser_->Run(Shown("file-facts")), true);
    EXPECT_EQ(browser_->Run(Text("file-sha")),
              record["file_sha256"].get<std::string>().substr(0, 12));
    EXPECT_NE(record["file_sha256"], record["image_sha256"]);
    // The slow board's first block in, for the README's screenshot.
    Watch([](const json &t) { return t[0]["state"] == "writing" && t[0]["bar"] != "0%"; });
    Save(browser_->Screenshot(), QZ_PAGE_SCREENSHOT);

    // The failing board taken out: the slot waits, its result small.
    failing.Stop();
    tiles = Watch([](const json &t) { return t[1]["state"] == "empty"; });
    EXPECT_EQ(tiles[1]["ground"], "waiting");
    EXPECT_EQ(tiles[1]["word"], "等待设备");
    EXPECT_EQ(tiles[1]["reason"], "");
    EXPECT_EQ(tiles[1]["last"], "上次：校验失败");

    // The station's end reaches the page before its feed closes.
    station.Signal(SIGINT);
    EXPECT_TRUE(browser_->WaitFor(TextIs("ended", "工位已结束"), 10s));
    EXPECT_EQ(station.Finish(10s).exit_code, 130) << "the slow board was cut short";
}

TEST_F(PageInABrowser, ThirtyTwoSlotsFitAScreenAndAPhoneScrollsOnlyDown) {
    UseImage(6 * 1024 + 100, "QZ-Kite_Hauptplatine_Serienfreigabe_v1.06_build20261218_final.bin");
    std::vector<std::string> slots;
    for (int i = 0; i + 1 < 32; ++i)
        slots.push_back(Com(i));
    slots.push_back(Folder() + "/" + kMarkupName);
    devsim::SimulatedDevice &another_programs = Plug(9);
    PortHolder holder(another_programs.SlavePath());
    FlashProcess station = StartStation(slots);
    ASSERT_TRUE(OpenPage());
    ASSERT_TRUE(Following(32));
    devsim::DeviceOptions miswriting = Quiet();
    miswriting.faults.miswrite_blocks = {3};
    Plug(4, miswriting);
    json tiles =
        Watch([](const json &t) { return t[4]["ground"] == "bad" && t[9]["ground"] == "refused"; });
    EXPECT_EQ(tiles[31]["name"], Folder() + "/" + kMarkupName) << "shown as text";
    EXPECT_EQ(tiles[31]["markup"], 0);
    EXPECT_EQ(browser_->Run("return document.getElementById('evil') === null;"), true);

    const json screen = browser_->Run(kFits);
    EXPECT_EQ(screen[0], true) << screen;
    EXPECT_EQ(screen[1], true) << "no scrolling at 1920x1080: " << screen;
    for (int i : {4, 9}) {
        EXPECT_NE(tiles[i]["reason"], "") << tiles[i];
        EXPECT_TRUE(tiles[i]["reason_whole"]) << tiles[i];
        EXPECT_GE(tiles[i]["reason_px"].get<double>(), kReadablePx) << tiles[i];
    }
    EXPECT_EQ(tiles[4]["big"], tiles[0]["big"]) << "a failure's ground is as large as any";
    for (const json &tile : tiles)
        EXPECT_FALSE(tile["cut"]) << tile;
    Save(browser_->Screenshot(), ShotPath("32-slots"));

    ASSERT_TRUE(browser_->ResizeViewport(390, 844));
    const json phone = browser_->Run(kFits);
    EXPECT_EQ(phone[0], true) << "nothing wider than a phone: " << phone;
    EXPECT_EQ(browser_->Run("const l = new Set(Array.from(document.querySelectorAll('.tile'))"
                            ".map((t) => t.getBoundingClientRect().left)); return l.size;"),
              1)
        << "one column";
    EXPECT_EQ(browser_->Run("return document.getElementById('file').getBoundingClientRect()"
                            ".right <= innerWidth;"),
              true)
        << "a long file name wraps";
    tiles = Tiles();
    for (const json &tile : tiles)
        EXPECT_FALSE(tile["cut"]) << tile;
    EXPECT_TRUE(tiles[4]["reason_whole"]) << tiles[4];
    Save(browser_->Screenshot(), ShotPath("phone"));
    station.Signal(SIGINT);
    station.Finish(10s);
}

// A station whose every slot is refused says so above its tiles; its end reaches the page;
// a page left open across a restart shows the new station's tiles.
TEST_F(PageInABrowser, FollowsTheStationThroughItsEndAndARestart) {
    PortHolder first_held(Plug(0).SlavePath()), second_held(Plug(1).SlavePath());
    FlashProcess first = StartStation({Com(0), Com(1)}, {"--station", "line-3"});
    ASSERT_TRUE(OpenPage());
    ASSERT_TRUE(Following(2));
    EXPECT_TRUE(browser_->WaitFor(Shown("unusable"), 10s)) << "every slot refused";
    EXPECT_EQ(browser_->Run(Text("unusable")),
              "所有槽位都不可用：工位无法升级任何设备，原因见各槽位");
    for (const json &tile : Tiles())
        EXPECT_EQ(tile["ground"], "refused") << tile;
    EXPECT_EQ(browser_->Run(Shown("cut")), false);
    Save(browser_->Screenshot(), ShotPath("refused"));

    first.Signal(SIGINT);
    EXPECT_TRUE(browser_->WaitFor(TextIs("ended", "工位已结束"), 10s))
        << "the end reaches the page before the feed closes";
    EXPECT_EQ(first.Finish(10s).exit_code, 0);
    EXPECT_TRUE(browser_->WaitFor("return document.body.dataset.link === 'down' && " +
                                      std::string("!document.getElementById('cut').hidden;"),
                                  10s));
    EXPECT_EQ(browser_->Run(Text("cut")), "与工位的连接已断开，正在重新连接…");

    FlashProcess second = StartStation({Com(2), Com(3), Com(4)}, {"--station", "line-4"});
    EXPECT_TRUE(browser_->WaitFor(TextIs("station", "line-4"), 20s));
    EXPECT_TRUE(Following(3)) << "the new station's tiles";
    for (const json &tile : Tiles())
        EXPECT_EQ(tile["ground"], "waiting") << tile;
    // Three slots fill the screen: a third of its width each, its whole height.
    const json sizes =
        browser_->Run("return Array.from(document.querySelectorAll('.tile')).map((t) => {"
                      "const r = t.getBoundingClientRect(); return [r.width, r.bottom]; });");
    for (const json &size : sizes) {
        EXPECT_GT(size[0].get<double>(), 1920 / 3 - 20) << sizes;
        EXPECT_GT(size[1].get<double>(), 1080 - 20) << sizes;
    }
    Save(browser_->Screenshot(), ShotPath("3-slots"));
    EXPECT_EQ(browser_->Run(Shown("unusable")), false);
    EXPECT_EQ(browser_->Run(Shown("cut")), false);
    EXPECT_EQ(browser_->Run(Text("ended")), "");
    second.Signal(SIGINT);
    second.Finish(10s);
}

// The journal's disk fills up: the page says the station is paused; the next board behind a
// fixed adapter that announces itself meanwhile is shown waiting, not the last board's
// result; once there is room the held record is written and counted, the pause goes, and
// the waiting boards are upgraded.
TEST_F(PageInABrowser, AJournalThatFillsUpPausesThePageUntilItsRecordsAreWritten) {
    qz_test::SmallDisk disk(64 * 1024);
    if (!disk.Unavailable().empty())
        GTEST_SKIP() << disk.Unavailable();
    journal_ = disk.Folder() + "/journal.jsonl";
    FlashProcess station = StartStation({Com(0), Com(1)});
    ASSERT_TRUE(OpenPage());
    ASSERT_TRUE(Following(2));

    disk.Fill();
    devsim::SimulatedDevice &fixture = Plug(1);
    EXPECT_TRUE(browser_->WaitFor(Shown("held"), 10s));
    EXPECT_EQ(browser_->Run(Text("held")).get<std::string>().rfind("记录无法写入，工位暂停：", 0),
              0u);
    EXPECT_NE(json::parse(Get("/api/state").body)["station"]["held"], nullptr);
    json tiles = Watch([](const json &t) { return t[1]["ground"] == "good"; });
    EXPECT_EQ(tiles[1]["state"], "recording") << "its record waits for room";

    const uint64_t blocks = fixture.GetCounters().data_blocks;
    fixture.Announce(); // the next board behind the adapter
    devsim::SimulatedDevice &plugged = Plug(0);
    tiles =
        Watch([](const json &t) { return t[1]["word"] == "待升级" && t[0]["word"] == "待升级"; });
    EXPECT_EQ(tiles[1]["ground"], "waiting") << "not the previous board's success";
    EXPECT_EQ(tiles[1]["last"], "上次：成功");
    EXPECT_EQ(tiles[1]["text"], "新设备等待开始");
    EXPECT_EQ(tiles[0]["ground"], "waiting") << "a board plugged in meanwhile waits too";
    Save(browser_->Screenshot(), ShotPath("paused"));
    // The claim is that no attempt starts within this time while the records are held.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fixture.GetCounters().data_blocks, blocks);
    EXPECT_EQ(plugged.GetCounters().good_frames, 0u);

    disk.Free();
    EXPECT_TRUE(browser_->WaitFor("return document.getElementById('held').hidden;", 20s))
        << "the pause goes once the records are written";
    tiles = Watch([](const json &t) {
        return t[0]["ground"] == "good" && t[1]["ground"] == "good" &&
               t[1]["counts"].get<std::string>().rfind("共2", 0) == 0;
    });
    EXPECT_EQ(tiles[1]["counts"], "共2 成功2 失败0 良率 100.0%") << "the announced board was served";
    EXPECT_EQ(WaitForRecords(3, 10s).size(), 3u);
    const json state = json::parse(Get("/api/state").body);
    EXPECT_EQ(state["station"]["held"], nullptr);
    EXPECT_EQ(state["slots"][1]["results"], json({{"upgraded", 2}})) << "the late record counts";
    EXPECT_EQ(state["slots"][0]["results"], json({{"upgraded", 1}}));
    EXPECT_NE(
        Get("/metrics")
            .body.find("qz_station_attempts_total{slot=\"" + Com(1) + "\",result=\"upgraded\"} 2"),
        std::string::npos);

    station.Signal(SIGINT);
    const FlashRun run = station.Finish(10s);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("未记录："), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(Com(1) + "：记录已补写"), std::string::npos) << run.out;
}

} // namespace
} // namespace flash_test

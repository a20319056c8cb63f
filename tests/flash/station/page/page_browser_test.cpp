// The station's page in a real browser (headless Chromium over WebDriver) while the real
// qz-flash station upgrades simulated devices: what the page shows is read from its DOM,
// after the page's own script put it there from the live feed.
#include "tests/flash/station/page/page_fixture.h"
#include "tests/flash/station/page/web_driver.h"

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace flash_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kSlots = 32;
// A slot's name is outside input: markup in it must show as text.
const char kMarkupName[] = "<b id=\"evil\">&'x\"";

// Each tile as the page shows it.
const char kReadTiles[] = R"JS(
return Array.from(document.querySelectorAll("#slots .tile")).map((t) => ({
  state: t.dataset.state, ground: t.dataset.ground,
  name: t.querySelector(".name").textContent, port: t.querySelector(".port").textContent,
  text: t.querySelector(".state").textContent, bar: t.querySelector(".fill").style.width,
  device: t.querySelector(".device").textContent, result: t.querySelector(".result").textContent,
  reason: t.querySelector(".reason").textContent, counts: t.querySelector(".counts").textContent,
  markup: t.querySelectorAll(".name b").length }));
)JS";

class PageInABrowser : public PageFixture {
protected:
    // COM101 ... COM131, and a slot named with markup.
    std::vector<std::string> Slots() {
        std::vector<std::string> slots;
        for (int i = 0; i + 1 < kSlots; ++i)
            slots.push_back(Com(i));
        slots.push_back(Folder() + "/" + kMarkupName);
        return slots;
    }
};

TEST_F(PageInABrowser, ShowsEachSlotWhileAFailingAndAGoodDeviceAreUpgraded) {
    UseImage(20 * 1024); // 20 blocks
    FlashProcess station = StartStation(Slots(), {"--station", "line-3", "-b", "38400"});
    WebBrowser browser(Folder(), 1920, 1080);
    ASSERT_EQ(browser.error(), "");
    ASSERT_TRUE(browser.Open(Url()));
    ASSERT_TRUE(browser.ResizeViewport(1920, 1080));
    ASSERT_TRUE(browser.WaitFor("return document.body.dataset.link === 'up' && "
                                "document.querySelectorAll('.tile').length === 32;",
                                20s));
    json tiles = browser.Run(kReadTiles);
    for (const json &tile : tiles) {
        EXPECT_EQ(tile["state"], "empty");
        EXPECT_EQ(tile["text"], "等待设备");
        EXPECT_EQ(tile["ground"], "none");
    }
    EXPECT_EQ(tiles[31]["name"], Folder() + "/" + kMarkupName) << "shown as text";
    EXPECT_EQ(tiles[31]["markup"], 0);
    EXPECT_EQ(browser.Run("return document.getElementById('evil') === null;"), true);
    EXPECT_EQ(browser.Run("return document.getElementById('station').textContent;"), "line-3");

    devsim::DeviceOptions miswriting = Quiet();
    miswriting.faults.miswrite_blocks = {3};
    Plug(0, miswriting);
    devsim::DeviceOptions paced = Quiet();
    paced.baud = 38400; // about a quarter of a second a block
    devsim::SimulatedDevice &good = Plug(1, paced);

    // What the page showed of the two slots, looked at every 50 ms until both have ended.
    std::map<int, std::set<std::string>> states;
    json writing; // the good slot's tile while it wrote
    const auto until = std::chrono::steady_clock::now() + 60s;
    do {
        tiles = browser.Run(kReadTiles);
        for (int slot : {0, 1}) {
            states[slot].insert(tiles[slot]["state"].get<std::string>());
            if (slot == 1 && tiles[1]["state"] == "writing" && tiles[1]["bar"] != "0%")
                writing = tiles[1];
        }
        std::this_thread::sleep_for(50ms);
    } while (!(tiles[0]["state"] == "shown" && tiles[1]["state"] == "shown") &&
             std::chrono::steady_clock::now() < until);

    EXPECT_TRUE(states[1].count("writing")) << "the good device's writing was seen";
    ASSERT_TRUE(writing.is_object());
    const std::string percent = writing["bar"].get<std::string>();
    EXPECT_EQ(writing["text"], "升级中 " + percent) << "the words and the bar agree";
    EXPECT_EQ(writing["device"], "QZ-Kite 1.05");

    const json &bad = tiles[0];
    EXPECT_EQ(bad["state"], "shown");
    EXPECT_EQ(bad["ground"], "bad");
    EXPECT_EQ(bad["result"], "校验失败");
    EXPECT_EQ(bad["text"], "已结束：校验失败，请取下设备");
    EXPECT_EQ(bad["counts"], "共1 成功0 失败1 良率 0%");
    const json &upgraded = tiles[1];
    EXPECT_EQ(upgraded["ground"], "good");
    EXPECT_EQ(upgraded["result"], "成功");
    EXPECT_EQ(upgraded["text"], "已结束：成功，请取下设备");
    EXPECT_EQ(upgraded["port"], Com(1));
    EXPECT_EQ(upgraded["reason"], "") << "a success needs no reason";
    EXPECT_EQ(upgraded["counts"], "共1 成功1 失败0 良率 100%");
    EXPECT_EQ(good.Image(), Expected(file_, 1024));

    // The page and the journal tell the same story.
    std::map<std::string, json> records;
    for (const json &record : WaitForRecords(2, 10s))
        records[record["slot"]] = record;
    EXPECT_EQ(records[Com(0)]["result"], "image-check-failed");
    EXPECT_EQ(records[Com(0)]["reason"], bad["reason"]);
    EXPECT_EQ(records[Com(1)]["result"], "upgraded");
    const std::string sha = records[Com(1)]["file_sha256"];
    EXPECT_EQ(browser.Run("return document.getElementById('sha').textContent;"), sha.substr(0, 12));

    const std::vector<uint8_t> png = browser.Screenshot();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    std::ofstream(QZ_PAGE_SCREENSHOT, std::ios::binary)
        .write(reinterpret_cast<const char *>(png.data()),
               static_cast<std::streamsize>(png.size()));
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(10s).exit_code, 0);
}

TEST_F(PageInABrowser, ThirtyTwoSlotsFitAScreenAndAPhoneScrollsOnlyDown) {
    FlashProcess station = StartStation(Slots());
    WebBrowser browser(Folder(), 1920, 1080);
    ASSERT_EQ(browser.error(), "");
    ASSERT_TRUE(browser.Open(Url()));
    ASSERT_TRUE(browser.ResizeViewport(1920, 1080));
    ASSERT_TRUE(browser.WaitFor("return document.querySelectorAll('.tile').length === 32;", 20s));
    const char kFits[] = "const e = document.documentElement; return [e.scrollWidth <= "
                         "innerWidth, e.scrollHeight <= innerHeight, innerWidth, innerHeight];";
    const json screen = browser.Run(kFits);
    EXPECT_EQ(screen[0], true) << screen;
    EXPECT_EQ(screen[1], true) << "no scrolling at 1920x1080: " << screen;

    ASSERT_TRUE(browser.ResizeViewport(390, 844));
    const json phone = browser.Run(kFits);
    EXPECT_EQ(phone[0], true) << "nothing wider than a phone: " << phone;
    EXPECT_EQ(browser.Run("const l = new Set(Array.from(document.querySelectorAll('.tile'))"
                          ".map((t) => t.getBoundingClientRect().left)); return l.size;"),
              1)
        << "one column";
    station.Signal(SIGINT);
    station.Finish(10s);
}

TEST_F(PageInABrowser, SaysWhileTheStationIsGoneAndReconnectsByItself) {
    FlashProcess first = StartStation({Com(0)}, {"--station", "line-3"});
    WebBrowser browser(Folder(), 1280, 800);
    ASSERT_EQ(browser.error(), "");
    ASSERT_TRUE(browser.Open(Url()));
    ASSERT_TRUE(browser.WaitFor("return document.body.dataset.link === 'up';", 20s));
    EXPECT_EQ(browser.Run("return document.getElementById('cut').hidden;"), true);

    first.Signal(SIGINT);
    EXPECT_EQ(first.Finish(10s).exit_code, 0);
    EXPECT_TRUE(browser.WaitFor("return document.body.dataset.link === 'down' && "
                                "!document.getElementById('cut').hidden;",
                                10s));
    EXPECT_EQ(browser.Run("return document.getElementById('cut').textContent;"),
              "与工位的连接已断开，正在重新连接…");

    FlashProcess second = StartStation({Com(0), Com(1)}, {"--station", "line-4"});
    EXPECT_TRUE(browser.WaitFor("return document.body.dataset.link === 'up' && "
                                "document.getElementById('station').textContent === 'line-4';",
                                20s));
    EXPECT_EQ(browser.Run("return document.querySelectorAll('.tile').length;"), 2);
    EXPECT_EQ(browser.Run("return document.getElementById('cut').hidden;"), true);
    second.Signal(SIGINT);
    second.Finish(10s);
}

} // namespace
} // namespace flash_test

// The station's metrics as Prometheus reads them: names from outside that are no UTF-8 (a
// file named in GBK, a slot's path) still make a page promtool takes; a counter counts what
// its help says and never goes down; the image's own size and digest beside the file's.
#include "tests/flash/station/page/page_fixture.h"
#include "tools/flash/station/page/page_metrics.h"
#include "tools/flash/station/page/page_report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace flash_test {
namespace {

using namespace std::chrono_literals;

// "线3" in GBK, as a Windows share or an old archive names a file: no UTF-8.
const std::string kGbk = "\xCF\xDF"
                         "3";

// What promtool says of the page ("" when it takes it), run on a file of the test's.
std::string Promtool(const std::string &folder, const std::string &metrics) {
    const std::string path = folder + "/metrics.txt";
    std::ofstream(path, std::ios::binary) << metrics;
    const FlashRun run =
        FlashProcess("/bin/sh", {"-c", "promtool check metrics < \"$0\"", path}).Finish(30s);
    return run.exit_code == 0 ? "" : "exit " + std::to_string(run.exit_code) + run.out + run.err;
}

// The one sample of a metric: its labels and value as written.
std::string SampleLine(const std::string &metrics, const std::string &name) {
    std::istringstream lines(metrics);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + "{", 0) == 0 || line.rfind(name + " ", 0) == 0)
            return line;
    return "";
}

PageFacts Facts() {
    PageFacts facts;
    AttemptRecord &station = facts.station;
    station.station = "line-3";
    station.file = "/srv/" + kGbk + "/fw" + "\xE7\xBA" + ".hex"; // GBK, and a cut sequence
    station.file_size = 14137;
    station.file_sha256 = std::string(64, 'f');
    station.image_size = 5000;
    station.image_sha256 = std::string(64, 'e');
    station.file_crc16 = 0xBEEF;
    station.model = "QZ-Kite";
    station.baud = 115200;
    return facts;
}

class Metrics : public PageFixture {};

TEST_F(Metrics, NamesThatAreNoUtf8AreReplacedAndTheCountersCountWhatTheySay) {
    auto state = std::make_shared<PageState>(Facts());
    PageReport report(state);
    SlotView slot;
    slot.name = "/dev/serial/by-path/" + kGbk;
    report.Ready({slot}, Folder() + "/journal.jsonl");
    // Two records the journal could not take in one hold: the station tells each, and that it
    // holds once.
    AttemptRecord record;
    report.Unrecorded(slot, record, "No space left on device");
    report.Held("No space left on device", record);
    report.Unrecorded(slot, record, "No space left on device");
    // Three records refused since the station started, one of them still set aside.
    ForwardingView factory;
    factory.address = "postgresql://qz@mes-db/factory";
    factory.refused = 1;
    factory.refused_total = 3;
    report.FactoryDbChanged(factory);

    const std::string metrics = MetricsText(state->Read());
    EXPECT_EQ(Promtool(Folder(), metrics), "") << metrics;
    // Each byte of the GBK name, and the cut sequence whole, become one U+FFFD.
    const std::string replaced = "\xEF\xBF\xBD";
    const std::string gbk = replaced + replaced + "3";
    EXPECT_NE(SampleLine(metrics, "qz_station_slot_progress_ratio")
                  .find("slot=\"/dev/serial/by-path/" + gbk + "\""),
              std::string::npos)
        << metrics;
    EXPECT_EQ(SampleLine(metrics, "qz_journal_write_failures_total"),
              "qz_journal_write_failures_total 2");
    EXPECT_EQ(SampleLine(metrics, "qz_factory_db_records_refused_total"),
              "qz_factory_db_records_refused_total 3");
    EXPECT_EQ(SampleLine(metrics, "qz_factory_db_records_set_aside"),
              "qz_factory_db_records_set_aside 1");
    EXPECT_NE(metrics.find("# TYPE qz_factory_db_records_set_aside gauge"), std::string::npos);
    // Each label after a comma, the first one too, so that `size` is not found in `file_size`.
    const std::string image = SampleLine(metrics, "qz_station_image_info");
    const std::string labels = "," + image.substr(image.find('{') + 1);
    for (const std::string &label : std::vector<std::string>{
             "file=\"/srv/" + gbk + "/fw" + replaced + ".hex\"", "crc16=\"BEEF\"",
             "image_size=\"5000\"", "image_sha256=\"" + std::string(64, 'e') + "\"",
             "file_size=\"14137\"", "file_sha256=\"" + std::string(64, 'f') + "\"",
             "size=\"14137\"", "sha256=\"" + std::string(64, 'f') + "\""})
        EXPECT_NE(labels.find("," + label), std::string::npos) << label << "\n" << image;
}

// The real station, its image and a slot named in GBK: the page promtool takes, naming them
// as /api/state does.
TEST_F(Metrics, AStationWhoseFileAndSlotAreNamedInGbkServesMetricsPromtoolTakes) {
    const std::string gbk_file = Folder() + "/" + kGbk + ".bin";
    std::filesystem::copy_file(file_, gbk_file);
    file_ = gbk_file;
    FlashProcess station = StartStation({Com(0), Folder() + "/" + kGbk});
    const PageAnswer metrics = Get("/metrics");
    ASSERT_EQ(metrics.status, 200);
    EXPECT_EQ(Promtool(Folder(), metrics.body), "") << metrics.body;
    const nlohmann::json state = nlohmann::json::parse(Get("/api/state").body);
    const std::string slot = state.at("slots").at(1).at("name");
    EXPECT_NE(metrics.body.find("slot=\"" + slot + "\""), std::string::npos) << slot << "\n"
                                                                             << metrics.body;
    station.Signal(SIGINT);
    EXPECT_EQ(station.Finish(10s).exit_code, 0);
}

} // namespace
} // namespace flash_test

// What `qz-flash log` reads and counts: every failure at once, one image whatever file it came
// from, and a journal that is not there told apart from one named wrongly.
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace flash_test {
namespace {

nlohmann::json Record(const std::string &id, const std::string &result, const std::string &file,
                      char file_digit, char image_digit) {
    return {{"attempt", id},
            {"started", "2026-12-16T10:15:45.123Z"},
            {"station", "line-3"},
            {"slot", "COM7"},
            {"port", "COM7"},
            {"result", result},
            {"exit", result == "upgraded" || result == "verified" ? 0 : 4},
            {"reason", result},
            {"file", file},
            {"file_sha256", std::string(64, file_digit)},
            {"image_sha256", std::string(64, image_digit)}};
}

class Log : public GangFixture {
protected:
    void SetUp() override {
        GangFixture::SetUp();
        journal_ = Folder() + "/attempts.jsonl";
    }
    void Write(const std::vector<nlohmann::json> &records) const {
        std::ofstream out(journal_);
        for (const nlohmann::json &record : records)
            out << record.dump() << "\n";
    }
    std::vector<nlohmann::json> JsonLines(const std::vector<std::string> &arguments) const {
        const FlashRun run = RunFlash(arguments);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::vector<nlohmann::json> objects;
        for (const std::string &line : Lines(run.out))
            objects.push_back(nlohmann::json::parse(line));
        return objects;
    }

    std::string journal_;
};

TEST_F(Log, ResultFailedTakesEveryFailure) {
    Write({Record("a1", "upgraded", "fw.bin", 'a', 'a'),
           Record("a2", "no-answer", "fw.bin", 'a', 'a'),
           Record("a3", "verified", "fw.bin", 'a', 'a'),
           Record("a4", "wrong-model", "fw.bin", 'a', 'a'),
           Record("a5", "interrupted", "fw.bin", 'a', 'a')});
    std::vector<std::string> ids;
    for (const nlohmann::json &record :
         JsonLines({"log", "--log", journal_, "--json", "--result", "failed"}))
        ids.push_back(record.at("attempt"));
    EXPECT_EQ(ids, (std::vector<std::string>{"a2", "a4", "a5"}));
}

// A .hex and the .bin made from it are one image to the device: one yield, labelled by the
// image's SHA-256, naming both files; the file's digests stay in the JSON.
TEST_F(Log, TheSummaryCountsAnImageOnceWhateverFileItCameFrom) {
    Write({Record("a1", "upgraded", "/srv/fw-1.06.hex", 'h', 'c'),
           Record("a2", "no-answer", "C:\\fw\\fw-1.06.bin", 'b', 'c'),
           Record("a3", "upgraded", "/srv/fw-1.07.bin", 'd', 'd')});
    const std::vector<nlohmann::json> summary =
        JsonLines({"log", "--log", journal_, "--summary", "--json"});
    ASSERT_EQ(summary.size(), 3u); // two images, one failure
    // at(): a key that is not there fails the test rather than reading past the object.
    const nlohmann::json &first = summary[0].at("yield");
    EXPECT_EQ(first.value("image_sha256", ""), std::string(64, 'c'));
    EXPECT_EQ(first.at("attempts"), 2);
    EXPECT_EQ(first.at("upgraded"), 1);
    EXPECT_EQ(first.at("file_sha256"), std::string(64, 'h')) << "the first file's, as before";
    EXPECT_EQ(first.at("file"), "/srv/fw-1.06.hex");
    EXPECT_EQ(
        first.value("files", nlohmann::json()),
        (nlohmann::json{{{"file", "/srv/fw-1.06.hex"}, {"file_sha256", std::string(64, 'h')}},
                        {{"file", "C:\\fw\\fw-1.06.bin"}, {"file_sha256", std::string(64, 'b')}}}));
    EXPECT_EQ(summary[1].at("yield").value("image_sha256", ""), std::string(64, 'd'));

    const FlashRun table = RunFlash({"log", "--log", journal_, "--summary"});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    EXPECT_NE(table.out.find("cccccccccccc  fw-1.06.hex, fw-1.06.bin  1/2"), std::string::npos)
        << table.out;
    EXPECT_EQ(table.out.find("hhhhhhhhhhhh"), std::string::npos)
        << "no file's digest as the image's";
}

// A record of a tool that named no image counts under its file's digest, which was the
// image's when only raw images were read.
TEST_F(Log, ARecordWithoutAnImageCountsUnderItsFile) {
    nlohmann::json old = Record("a1", "upgraded", "fw.bin", 'a', 'a');
    old["image_sha256"] = nullptr;
    Write({old, Record("a2", "upgraded", "fw.bin", 'a', 'a')});
    const std::vector<nlohmann::json> summary =
        JsonLines({"log", "--log", journal_, "--summary", "--json"});
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].at("yield").at("attempts"), 2);
    EXPECT_EQ(summary[0].at("yield").value("image_sha256", ""), std::string(64, 'a'));
}

// Only a journal whose folder is there may simply have no record yet; a folder that is not
// there (or a file in its place) is a journal named wrongly.
TEST_F(Log, AMissingFolderIsAnErrorAndAMissingFileNoneYet) {
    const FlashRun none_yet = RunFlash({"log", "--log", Folder() + "/attempts.jsonl"});
    EXPECT_EQ(none_yet.exit_code, 0) << none_yet.err;
    EXPECT_NE(none_yet.err.find("还没有任何尝试的记录"), std::string::npos) << none_yet.err;

    const std::string file = WriteFirmware("fw.bin", 10);
    for (const auto &[journal, reason] :
         {std::pair<std::string, std::string>{Folder() + "/gone/attempts.jsonl",
                                              Folder() + "/gone: No such file or directory"},
          {file + "/attempts.jsonl", "Not a directory"}}) {
        const FlashRun run = RunFlash({"log", "--log", journal});
        EXPECT_EQ(run.exit_code, 2) << journal;
        EXPECT_NE(run.err.find("无法读取记录文件：" + journal), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("还没有"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// A user's first `log`, before any attempt: the default journal and its folder are made by the
// first attempt recorded. It names where it looked, where the station's service keeps its
// records and how to read another journal.
TEST_F(Log, WithNoJournalYetItNamesThePlacesAndLog) {
    const std::string data = Folder() + "/fresh";
    const FlashRun run = RunFlash({"log"}, {"XDG_DATA_HOME=" + data});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const std::string &said :
         {data + "/qz-firmware-upgrade/attempts.jsonl 尚不存在",
          std::string("qz-flash log --log /var/lib/qz-flash-station/attempts.jsonl"),
          std::string("qz-flash log --log FILE")})
        EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
    EXPECT_NE(run.out.find("没有记录"), std::string::npos) << run.out;
}

} // namespace
} // namespace flash_test

// qz-flash with the firmware as toolchains write it: objcopy makes Intel HEX and S-record
// files of an image, and upgrade, verify and station take them as they take the .bin, judged
// by what the simulated device holds; the result and the record name the file as it is on the
// disk and the image the device received, the same for the .hex as for the .bin.
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"
#include "tests/support/run_program.h"

#include <csignal>
#include <thread>

namespace flash_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Turns a firmware image into record files with objcopy, gives them to the program's commands and
// checks that the device ends up with the image of the original binary. Objcopy converts whatever
// bin_ names at the time of the call; Upgrade flashes one device and logs to the journal, which
// Records reads back. The tests set the device's image, the JSON result and the journal against
// each other. Images are placed at 0x8000, or at 0x08008000 where --flash-base has to bring them
// back to 0x8000.
constexpr size_t kImageBytes = 5000;

class RecordFiles : public GangFixture {
protected:
    void SetUp() override {
        GangFixture::SetUp();
        bin_ = WriteFirmware("fw.bin", kImageBytes);
    }

    // The image written by objcopy as `format` (ihex, srec) at the file's `address` into `name`.
    std::string Objcopy(const std::string &format, const std::string &address,
                        const std::string &name, std::vector<std::string> more = {}) {
        const std::string path = Folder() + "/" + name;
        // Binary input carries no addresses and starts at 0, so --change-addresses puts its first
        // byte at `address`: with 0x8000, the 5000 bytes fill 0x8000 to 0x9387.
        std::vector<std::string> words = {
            "objcopy", "-I", "binary", "-O", format, "--change-addresses", address};
        words.insert(words.end(), more.begin(), more.end());
        words.insert(words.end(), {bin_, path});
        // ASSERT cannot be used in a function that returns a value, so a failed objcopy marks the
        // test as failed and the path is returned all the same.
        EXPECT_EQ(qz_test::RunProgram(words), 0) << qz_test::CommandText(words);
        return path;
    }

    std::string Journal() const { return Folder() + "/attempts.jsonl"; }

    // With exceptions turned off, a line that is not valid JSON becomes a discarded value and
    // still counts as a record. This lets the journal be read while a station is writing to it.
    std::vector<json> Records() const {
        std::vector<json> records;
        const std::vector<uint8_t> bytes = ReadFile(Journal());
        for (const std::string &line : Lines(std::string(bytes.begin(), bytes.end())))
            records.push_back(json::parse(line, nullptr, false));
        return records;
    }

    // An upgrade of the device at `index` from `file`, with its JSON result.
    json Upgrade(size_t index, std::vector<std::string> options, const std::string &file) {
        // All upgrades of a test log to the same journal, so its records pile up in the order of
        // the calls.
        std::vector<std::string> words = {"upgrade", "-p",     Com(index), "--model", "QZ-Kite",
                                          "--fast",  "--json", "--log",    Journal()};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(file);
        const FlashRun run = RunFlash(words);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        return ResultEvent(run.out, Com(index));
    }

    std::string bin_;
};

// `format` is the image_format expected in the result, not the name of the file type: S19 and S37
// both report srec.
struct FileCase {
    const char *name;
    std::string file;
    const char *format;
};

TEST_F(RecordFiles, HexAndS19LeaveTheDeviceHoldingTheImageAndNameItAsTheBin) {
    // The .bin goes first, which makes its record the one the later cases are compared with.
    // Addresses up to 0x9387 fit the 16 bits of S1 records, so the S37 case needs --srec-forceS3
    // to get records with 32-bit addresses.
    const FileCase cases[] = {
        {"bin", bin_, "bin"},
        {"Intel HEX", Objcopy("ihex", "0x8000", "fw.hex"), "ihex"},
        {"S-record, S19", Objcopy("srec", "0x8000", "fw.s19"), "srec"},
        {"S-record, S37", Objcopy("srec", "0x8000", "fw.s37", {"--srec-forceS3"}), "srec"},
    };
    const std::string image_digest = Sha256Sum(bin_);
    // A SHA-256 digest is 64 hex digits; this keeps an empty or cut-off digest from serving as the
    // expected value.
    ASSERT_EQ(image_digest.size(), 64u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const FileCase &c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case gets a fresh device at its own index, so an image left by the case before
        // cannot pass for this one's.
        AddDevice();

        const json result = Upgrade(i, {}, c.file);

        EXPECT_EQ(Device(i).Image(), Expected(bin_, 1024));
        ASSERT_FALSE(result.is_null());
        EXPECT_EQ(result["file"], c.file);
        EXPECT_EQ(result["file_sha256"], Sha256Sum(c.file));
        EXPECT_EQ(result["file_size"], ReadFile(c.file).size());
        EXPECT_EQ(result["image_sha256"], image_digest);
        EXPECT_EQ(result["image_size"], kImageBytes);
        EXPECT_EQ(result["image_format"], c.format);
        const std::vector<json> records = Records();
        // One record is added per case, so back() belongs to this run and front() to the .bin.
        ASSERT_EQ(records.size(), i + 1);
        for (const char *key : {"file_sha256", "file_size", "file_crc16", "image_sha256",
                                "image_size", "image_format"})
            EXPECT_EQ(records.back()[key], result[key]) << key;
        EXPECT_EQ(records.back()["file_crc16"], records.front()["file_crc16"])
            << "the CRC16 the device checks is the image's";
    }
}

TEST_F(RecordFiles, FormatNamesWhatTheExtensionDoesNot) {
    const std::string hex = Objcopy("ihex", "0x8000", "fw.dat");
    const std::string raw = Folder() + "/raw.hex";
    // Both files hold the same Intel HEX text. The name .dat does not tell the format and .hex
    // speaks against a raw image, so --format has to decide in both runs.
    std::filesystem::copy_file(hex, raw);
    AddDevice();
    AddDevice();

    const json as_hex = Upgrade(0, {"--format", "ihex"}, hex);
    const json as_raw = Upgrade(1, {"--format", "bin"}, raw);

    EXPECT_EQ(Device(0).Image(), Expected(bin_, 1024));
    EXPECT_EQ(as_hex["image_format"], "ihex");
    EXPECT_EQ(Device(1).Image(), Expected(raw, 1024)) << "the text itself, as a raw image";
    EXPECT_EQ(as_raw["image_format"], "bin");
}

TEST_F(RecordFiles, FlashBaseTakesAFileLinkedForAnotherMapOfTheFlash) {
    const std::string file = Objcopy("ihex", "0x08008000", "stm.hex");
    AddDevice();

    // Without a base the address 0x08008000 is taken as it stands and exceeds the limit. The run
    // ends with 2, and the zero frame count shows that it was refused before the device received
    // anything.
    const FlashRun without =
        RunFlash({"upgrade", "-p", Com(0), "--model", "QZ-Kite", "--fast", file});
    EXPECT_EQ(without.exit_code, 2) << without.err;
    EXPECT_NE(without.err.find("超出长度上限"), std::string::npos) << without.err;
    EXPECT_EQ(Device(0).GetCounters().good_frames, 0u);

    // 0x08008000 - 0x08000000 = 0x8000, the address the other tests link for. The same device
    // serves here, since the refused run left it untouched.
    const json result = Upgrade(0, {"--flash-base", "0x08000000"}, file);
    EXPECT_EQ(Device(0).Image(), Expected(bin_, 1024));
    EXPECT_EQ(result["image_sha256"], Sha256Sum(bin_));
}

TEST_F(RecordFiles, VerifyComparesTheDevicesImageWithARecordFilesImage) {
    AddDevice();
    // The device has to hold the .bin's image first, as verify only compares.
    ASSERT_FALSE(Upgrade(0, {}, bin_).is_null());
    const std::string hex = Objcopy("ihex", "0x8000", "fw.hex");

    const FlashRun same = RunFlash({"verify", "-p", Com(0), "--model", "QZ-Kite", hex});
    EXPECT_EQ(same.exit_code, 0) << same.out << same.err;

    // Objcopy reads bin_, so pointing it at the new file makes other.s19 an image of 4999 bytes,
    // while the device still holds the one of 5000.
    bin_ = WriteFirmware("other.bin", kImageBytes - 1);
    const FlashRun differs = RunFlash(
        {"verify", "-p", Com(0), "--model", "QZ-Kite", Objcopy("srec", "0x8000", "other.s19")});
    EXPECT_EQ(differs.exit_code, 6) << differs.out << differs.err;
}

TEST_F(RecordFiles, TheRetryReadsTheFileAsTheRunDid) {
    const std::string file = Objcopy("ihex", "0x08008000", "stm.dat");

    // No device is added, so the port cannot be used and the run fails with 3, which is enough to
    // make it print a retry command.
    const FlashRun run = RunFlash({"upgrade", "-p", Com(0), "--model", "QZ-Kite", "--format",
                                   "ihex", "--flash-base", "0x08000000", file}); // no COM101

    EXPECT_EQ(run.exit_code, 3) << run.err;
    // Without these options the retry could not tell that a .dat is Intel HEX, nor bring its
    // addresses down to 0x8000.
    EXPECT_NE(run.out.find("--format ihex --flash-base 0x08000000 " + file), std::string::npos)
        << run.out;
}

TEST_F(RecordFiles, AStationUpgradesFromAnS19AndRecordsTheImage) {
    const std::string file = Objcopy("srec", "0x8000", "fw.s19");
    AddDevice(); // there when the station starts
    FlashProcess station(FlashProgram(),
                         {"station", "-p", Com(0), "--model", "QZ-Kite", "--log", Journal(), file});
    ASSERT_TRUE(station.started());
    const auto until = std::chrono::steady_clock::now() + 20s;
    // A station keeps running until it is told to stop, so the first record in the journal is the
    // sign that the upgrade is over. After 20 s the loop gives up and the checks below report what
    // is absent.
    while (Records().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    station.Signal(SIGINT);
    const FlashRun run = station.Finish(10s);

    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // Read again now that the process has ended, because the last poll may have caught the line
    // half written.
    const std::vector<json> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"], "upgraded");
    EXPECT_EQ(records[0]["image_format"], "srec");
    EXPECT_EQ(records[0]["image_sha256"], Sha256Sum(bin_));
    EXPECT_EQ(records[0]["file_sha256"], Sha256Sum(file));
    EXPECT_EQ(Device(0).Image(), Expected(bin_, 1024));
}

} // namespace
} // namespace flash_test

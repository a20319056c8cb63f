// The one-port queries: the device's model and version, and its image's CRC16 against a
// file's, with the window's texts and their exit statuses.
#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"

#include "protocol/crc16.h"

#include <nlohmann/json.hpp>

namespace flash_test {
namespace {

class Queries : public GangFixture {};

TEST_F(Queries, VersionGivesTheWindowsText) {
    AddDevice();
    // With --json the record goes to stdout and the readable text to stderr, so stdout can be
    // parsed as a whole. Without it, as in the next test, the text is on stdout.
    const FlashRun run = RunFlash({"version", "-p", Com(0), "--json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, Com(0) + ": QZ-Kite,Version Number:1.05\n");
    const nlohmann::json record = nlohmann::json::parse(run.out);
    EXPECT_EQ(record["model_code"], 40);
    // The version is an integer in hundredths: 105 is shown as 1.05.
    EXPECT_EQ(record["version"], 105);
}

TEST_F(Queries, VersionOfADeviceThatCannotReadItsModelFails) {
    devsim::DeviceOptions options = Quiet();
    // The device does answer here, but with model code 0, which must end as a failure and not as
    // an unknown model with a version.
    options.model_code = 0;
    AddDevice(options);
    const FlashRun run = RunFlash({"version", "-p", Com(0)});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.out, Com(0) + ": 读取设备信息失败\n");
}

TEST_F(Queries, VersionUnansweredGivesUpWithinItsBound) {
    devsim::DeviceOptions options = Quiet();
    options.faults.corrupt_reply_fraction = 1.0; // every answer arrives broken
    AddDevice(options);
    const auto start = std::chrono::steady_clock::now();
    const FlashRun run = RunFlash({"version", "-p", Com(0)});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_NE(run.out.find("设备无应答"), std::string::npos) << run.out;
    // The limit covers the whole process, start-up included, and the next check wants at least
    // three requests within it. A change to the timeout or the number of tries has to satisfy
    // both.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_GE(Device(0).GetCounters().read_version, 3u) << "asked again";
}

TEST_F(Queries, VerifyComparesTheDevicesImageWithTheFile) {
    AddDevice();
    const std::string file = WriteFirmware("firmware.bin", 5000);
    // WriteFirmware seeds its bytes from the length, so this file differs from the first
    // throughout, not just by one byte at the end.
    const std::string other = WriteFirmware("other.bin", 5001);
    ASSERT_EQ(RunFlash({"upgrade", "-p", Com(0), "--block", "1024", file}).exit_code, 0);

    const FlashRun same = RunFlash({"verify", "-p", Com(0), file});
    EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
    EXPECT_NE(same.out.find("校验正确"), std::string::npos) << same.out;
    const FlashRun differs = RunFlash({"verify", "-p", Com(0), other});
    EXPECT_EQ(differs.exit_code, 6) << differs.out << differs.err;
    EXPECT_NE(differs.out.find("校验错误"), std::string::npos) << differs.out;
}

TEST_F(Queries, VerifyAcceptsTheWholeBlocksSpan) {
    devsim::DeviceOptions options = Quiet();
    // This device's CRC16 also covers the padding of the last block, so it differs from that of
    // the file's bare 5000 bytes. The verify has to pad the file in the same way, using the block
    // size that goes with the model.
    options.crc_span = devsim::CrcSpan::WholeBlocks;
    AddDevice(options);
    const std::string file = WriteFirmware("firmware.bin", 5000);
    ASSERT_EQ(RunFlash({"upgrade", "-p", Com(0), "--model", "QZ-Egret", file}).exit_code, 0);
    const FlashRun run = RunFlash({"verify", "-p", Com(0), "--model", "QZ-Egret", file});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
}

// A device that hashes whole blocks of 2048 bytes holds the file, whatever block size the
// verify without a model first supposes; the JSON names the span that matched.
TEST_F(Queries, VerifyWithoutAModelFindsTheDevicesBlockSize) {
    devsim::DeviceOptions options = Quiet();
    options.crc_span = devsim::CrcSpan::WholeBlocks;
    AddDevice(options);
    const std::string file = WriteFirmware("firmware.bin", 5000);
    // In blocks of 2048 the 5000 bytes fill three, so the device hashes 6144 bytes. In blocks of
    // 1024 it would be 5120, which is why the block size must be found before the sums can agree.
    ASSERT_EQ(RunFlash({"upgrade", "-p", Com(0), "--block", "2048", file}).exit_code, 0);

    const FlashRun any = RunFlash({"verify", "-p", Com(0), "--json", file});
    EXPECT_EQ(any.exit_code, 0) << any.out << any.err;
    const nlohmann::json matched = nlohmann::json::parse(any.out);
    EXPECT_EQ(matched["crc_span"], "blocks-2048");
    EXPECT_EQ(matched["file_crc"], matched["device_crc"]);
    EXPECT_NE(any.err.find("校验正确"), std::string::npos) << any.err;

    // Told the block size is 1024, the device's answer matches no span the file has.
    const FlashRun wrong = RunFlash({"verify", "-p", Com(0), "--block", "1024", "--json", file});
    EXPECT_EQ(wrong.exit_code, 6) << wrong.out << wrong.err;
    const nlohmann::json differs = nlohmann::json::parse(wrong.out);
    EXPECT_FALSE(differs.contains("crc_span")) << wrong.out;
    EXPECT_NE(differs["file_crc"], differs["device_crc"]);
    const std::vector<uint8_t> bytes = ReadFile(file);
    // The expected value is computed here over the 5000 bytes alone. With no match there is no
    // span to name, so the reported sum must be this one.
    EXPECT_EQ(differs["file_crc"], Crc16(bytes.data(), static_cast<uint32_t>(bytes.size())))
        << "the length span's, never one that did not match";
}

TEST_F(Queries, VerifyNamesTheLengthSpan) {
    AddDevice();
    const std::string file = WriteFirmware("firmware.bin", 5000);
    ASSERT_EQ(RunFlash({"upgrade", "-p", Com(0), "--block", "2048", file}).exit_code, 0);
    const FlashRun run = RunFlash({"verify", "-p", Com(0), "--json", file});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const nlohmann::json record = nlohmann::json::parse(run.out);
    // This device hashes the 5000 bytes without padding, so the plain length matches although the
    // image was sent in blocks of 2048.
    EXPECT_EQ(record["crc_span"], "length");
    EXPECT_EQ(record["file_crc"], record["device_crc"]);
}

} // namespace
} // namespace flash_test

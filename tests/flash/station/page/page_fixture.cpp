#include "tests/flash/station/page/page_fixture.h"

#include "tests/flash/station/page/web_driver.h"
#include "tests/support/run_program.h"

#include <thread>

namespace flash_test {

using nlohmann::json;
using namespace std::chrono_literals;

void PageFixture::SetUp() {
    GangFixture::SetUp();
    port_ = FreePort();
    journal_ = Folder() + "/journal.jsonl";
    UseImage(6 * 1024 + 100);
}

void PageFixture::UseImage(size_t bytes, const std::string &name) {
    file_ = WriteFirmware(name, bytes);
}

void PageFixture::UseHexImage(size_t bytes, const std::string &name) {
    const std::string bin = WriteFirmware("image.bin", bytes);
    file_ = Folder() + "/" + name;
    const std::vector<std::string> words = {
        "objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", "0x8000", bin, file_};
    EXPECT_EQ(qz_test::RunProgram(words), 0) << qz_test::CommandText(words);
}

FlashProcess PageFixture::StartStation(const std::vector<std::string> &slots,
                                       const std::vector<std::string> &extra) {
    std::vector<std::string> arguments = {"station", "--model", "QZ-Kite",  "--log",
                                          journal_,  "--http",  Authority()};
    for (const std::string &slot : slots) {
        arguments.push_back("-p");
        arguments.push_back(slot);
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(file_);
    if (descriptor_limit_ > 0) {
        const std::string limit = "ulimit -n " + std::to_string(descriptor_limit_);
        arguments.insert(arguments.begin(),
                         {"-c", limit + " && exec \"$0\" \"$@\"", FlashProgram()});
    }
    FlashProcess station(descriptor_limit_ > 0 ? "/bin/sh" : FlashProgram(), arguments);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (Get("/api/state").status != 200 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    return station;
}

devsim::SimulatedDevice &PageFixture::Plug(int slot, devsim::DeviceOptions options) {
    plugged_.push_back(std::make_unique<devsim::SimulatedDevice>(options));
    std::string error;
    EXPECT_TRUE(plugged_.back()->Start(&error)) << error;
    EXPECT_TRUE(plugged_.back()->LinkAsCom(kFirstCom + slot, ports_.ports(), &error)) << error;
    return *plugged_.back();
}

std::vector<json> PageFixture::WaitForRecords(size_t count, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::vector<json> records;
    do {
        records.clear();
        const std::vector<uint8_t> bytes = ReadFile(journal_);
        for (const std::string &line : Lines(std::string(bytes.begin(), bytes.end())))
            records.push_back(json::parse(line, nullptr, false));
        if (records.size() >= count)
            break;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return records;
}

PageAnswer PageFixture::Get(const std::string &path) const {
    return Fetch("http://" + Authority() + path);
}

std::string PageFixture::Authority() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

} // namespace flash_test

// qz-flash station with its page (--http on a free port of 127.0.0.1), as a line runs it:
// its own process, slots where simulated devices are plugged in while it runs, its journal.
#pragma once

#include "tests/flash/flash_process.h"
#include "tests/flash/gang_fixture.h"
#include "tests/flash/station/page/http_client.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace flash_test {

using PageAnswer = HttpAnswer;

class PageFixture : public GangFixture {
protected:
    void SetUp() override;

    // A firmware file of `bytes` for the station (the default is 6 blocks and a bit).
    void UseImage(size_t bytes, const std::string &name = "firmware.bin");
    // The same image as an Intel HEX file, as objcopy writes it at the image's address.
    void UseHexImage(size_t bytes, const std::string &name);
    // Starts the station on `slots` with its page on host_:port_ (under a limit of
    // descriptor_limit_ open files, if set), and waits for the page to answer. `extra`: more
    // of the station's options.
    FlashProcess StartStation(const std::vector<std::string> &slots,
                              const std::vector<std::string> &extra = {});
    // A device put into slot COM<kFirstCom + slot>: started and linked there.
    devsim::SimulatedDevice &Plug(int slot, devsim::DeviceOptions options = Quiet());
    // The journal's records once it holds `count` (or what it holds after `limit`).
    std::vector<nlohmann::json> WaitForRecords(size_t count, std::chrono::milliseconds limit) const;
    PageAnswer Get(const std::string &path) const;
    std::string Url() const { return "http://" + Authority() + "/"; }
    // 127.0.0.1:PORT, [::1]:PORT
    std::string Authority() const;

    std::string host_ = "127.0.0.1"; // where the station serves its page, and is asked
    int port_ = 0;
    int descriptor_limit_ = 0;
    std::string file_, journal_;
    std::vector<std::unique_ptr<devsim::SimulatedDevice>> plugged_;
};

} // namespace flash_test

// qz-com-upgrade: one whole upgrade through the port driver (the real port classes and an
// upgrade session) on a COM port, with no window. Under Wine the COM port is mapped to the simulated
// device's pseudo-terminal; scripts/wine-tests.sh runs the device beside this program and
// judges the upgrade by the image the device saves, not by what this program says.
//
//   qz-com-upgrade --com N --image FILE [--baud RATE] [--block-size 1024|2048]
//                  [--wake tick|notify] [--seconds S]
//
// Exit status: 0 the session reported the device upgraded; 1 another ending, the port lost,
// or no ending in time; 2 a usage or image error; 3 the port did not open.
#include "driver/port_driver.h"
#include "operations/status_texts.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(10);

struct Options {
    int com = 0;
    std::string image;
    uint32_t baud = 115200;
    uint16_t block_size = 1024;
    bool on_notify = false; // read when the receive thread says bytes wait, or on each tick
    int seconds = 60;
};

const char kUsage[] = "usage: qz-com-upgrade --com N --image FILE [--baud RATE] "
                      "[--block-size 1024|2048] [--wake tick|notify] [--seconds S]\n";

bool ParseOptions(int argc, char **argv, Options *o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char *value = argv[i + 1];
        if (flag == "--com")
            o->com = std::atoi(value);
        else if (flag == "--image")
            o->image = value;
        else if (flag == "--baud")
            o->baud = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else if (flag == "--block-size")
            o->block_size = static_cast<uint16_t>(std::atoi(value));
        else if (flag == "--wake" && std::strcmp(value, "tick") == 0)
            o->on_notify = false;
        else if (flag == "--wake" && std::strcmp(value, "notify") == 0)
            o->on_notify = true;
        else if (flag == "--seconds")
            o->seconds = std::atoi(value);
        else
            return false;
    }
    return argc % 2 == 1 && o->com > 0 && !o->image.empty() && o->baud > 0 &&
           (o->block_size == 1024 || o->block_size == 2048) && o->seconds > 0;
}

class FileSource : public ImageSource {
public:
    explicit FileSource(std::FILE *file) : file_(file) {}
    bool Length(uint64_t *length) override {
        if (std::fseek(file_, 0, SEEK_END) != 0)
            return false;
        const long end = std::ftell(file_);
        if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0)
            return false;
        *length = static_cast<uint64_t>(end);
        return true;
    }
    bool Read(uint8_t *out, uint32_t wanted, uint32_t *got) override {
        *got = static_cast<uint32_t>(std::fread(out, 1, wanted, file_));
        return !std::ferror(file_);
    }

private:
    std::FILE *file_;
};

bool LoadImage(const Options &o, FirmwareImage *image) {
    std::FILE *file = std::fopen(o.image.c_str(), "rb");
    if (!file)
        return false;
    FileSource source(file);
    image->block_size = o.block_size;
    const ImageLoad load = image->Load(source);
    std::fclose(file);
    return load == ImageLoad::Loaded && image->length > 0;
}

// What the session on the port reports: the ending is kept and its text printed.
class Outcome : public PortListener {
public:
    void OnOutcome(const UpgradeReport &report) override {
        ended = true;
        outcome = report.outcome;
        std::printf("status: %s\n", OutcomeText(report).text.c_str());
    }
    void OnBlockSent(int32_t, int32_t send_number) override {
        if (send_number > 1)
            ++resends;
    }

    bool ended = false;
    UpgradeOutcome outcome = UpgradeOutcome::BlockGivenUp;
    int resends = 0;
};

// The front end's loop until the run ends, the port is lost or time is up: the port's bytes,
// then the 10 ms tick. Woken by the receive thread, the loop sleeps on its event between ticks.
void RunUntilEnded(PortDriver &driver, HANDLE data_ready, const Outcome &heard, int seconds) {
    const auto give_up = Clock::now() + std::chrono::seconds(seconds);
    auto next_tick = Clock::now() + kTick;
    while (!heard.ended && !driver.Lost() && Clock::now() < give_up) {
        if (data_ready) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - Clock::now());
            const DWORD ms = wait.count() > 0 ? static_cast<DWORD>(wait.count()) : 0;
            if (WaitForSingleObject(data_ready, ms) == WAIT_OBJECT_0) {
                driver.ReadWaiting();
                continue;
            }
        } else {
            std::this_thread::sleep_until(next_tick);
            driver.ReadWaiting();
        }
        if (Clock::now() >= next_tick) {
            driver.Tick();
            next_tick += kTick;
        }
    }
}

const char *OutcomeName(UpgradeOutcome outcome) {
    switch (outcome) {
    case UpgradeOutcome::Upgraded:
        return "upgraded";
    case UpgradeOutcome::BlockGivenUp:
        return "block given up";
    case UpgradeOutcome::ImageCheckFailed:
        return "image check failed";
    case UpgradeOutcome::ImageCheckUnanswered:
        return "image check unanswered";
    case UpgradeOutcome::ClosingUnconfirmed:
        return "closing unconfirmed";
    }
    return "?";
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    auto image = std::make_unique<FirmwareImage>();
    if (!LoadImage(options, image.get())) {
        std::fprintf(stderr, "qz-com-upgrade: cannot load %s in %u-byte blocks\n",
                     options.image.c_str(), options.block_size);
        return 2;
    }

    Outcome heard;
    PortDriver driver(heard, *image);
    HANDLE data_ready = nullptr;
    if (options.on_notify) {
        data_ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        driver.NotifyCallback([data_ready] { SetEvent(data_ready); });
    }
    const std::string failure = driver.Open(options.com, options.baud);
    if (!failure.empty()) {
        std::fprintf(stderr, "qz-com-upgrade: COM%d did not open: %s\n", options.com,
                     failure.c_str());
        return 3;
    }
    driver.Session().StartUpgrade();
    RunUntilEnded(driver, data_ready, heard, options.seconds);
    const bool lost = driver.Lost();
    driver.Close(); // the receive thread ends before the event it sets
    if (data_ready)
        CloseHandle(data_ready);

    if (lost) {
        std::printf("qz-com-upgrade: the port was lost\n");
        return 1;
    }
    if (!heard.ended) {
        std::printf("qz-com-upgrade: no ending within %d s\n", options.seconds);
        return 1;
    }
    std::printf("qz-com-upgrade: %s, %u blocks, %d re-sent\n", OutcomeName(heard.outcome),
                image->BlockCount(), heard.resends);
    return heard.outcome == UpgradeOutcome::Upgraded ? 0 : 1;
}

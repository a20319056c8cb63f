// qz-com-upgrade: one whole upgrade through the real port classes on a COM port, driven by an
// upgrade session alone, with no window. Under Wine the COM port is mapped to the simulated
// device's pseudo-terminal; scripts/wine-tests.sh runs the device beside this program and
// judges the upgrade by the image the device saves, not by what this program says.
//
//   qz-com-upgrade --com N --image FILE [--baud RATE] [--block-size 1024|2048]
//                  [--port-class asyn|thread] [--seconds S]
//
// Exit status: 0 the session reported the device upgraded; 1 another ending, or none in
// time; 2 a usage or image error; 3 the port did not open.
#include "operations/upgrade_session.h"
#include "serial/serial_com.h"
#include "tests/windows/event_port.h"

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
    bool receive_thread = false; // _thread_com's receive thread, or _asyn_com polled each tick
    int seconds = 60;
};

const char kUsage[] = "usage: qz-com-upgrade --com N --image FILE [--baud RATE] "
                      "[--block-size 1024|2048] [--port-class asyn|thread] [--seconds S]\n";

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
        else if (flag == "--port-class" && std::strcmp(value, "asyn") == 0)
            o->receive_thread = false;
        else if (flag == "--port-class" && std::strcmp(value, "thread") == 0)
            o->receive_thread = true;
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

// The session's front end on the port: frames go out whole, texts and outcomes are printed.
class PortFrontEnd : public SessionListener {
public:
    explicit PortFrontEnd(_asyn_com &port) : port_(port) {}
    void SendFrame(const uint8_t *frame, size_t length) override {
        const int written =
            port_.write(reinterpret_cast<const char *>(frame), static_cast<int>(length));
        if (written != static_cast<int>(length))
            std::printf("write of %zu bytes took %d\n", length, written);
    }
    void ShowStatus(const char *text, int32_t) override { std::printf("status: %s\n", text); }
    void OnOutcome(const UpgradeReport &report) override {
        ended = true;
        outcome = report.outcome;
    }
    void OnBlockSent(int32_t, int32_t send_number) override {
        if (send_number > 1)
            ++resends;
    }

    bool ended = false;
    UpgradeOutcome outcome = UpgradeOutcome::BlockGivenUp;
    int resends = 0;

private:
    _asyn_com &port_;
};

// Feeds the session whatever the port holds now.
void FeedWhatWaits(_asyn_com &port, UpgradeSession &session) {
    char chunk[4096];
    int count;
    while ((count = port.read(chunk, sizeof chunk)) > 0)
        session.Feed(reinterpret_cast<const uint8_t *>(chunk), static_cast<size_t>(count));
}

// The front end's loop until the run ends or time is up: the port's bytes, then the 10 ms
// tick. With the receive thread the loop sleeps on its event between ticks.
void RunUntilEnded(_asyn_com &port, EventPort *event_port, UpgradeSession &session,
                   const PortFrontEnd &front_end, int seconds) {
    const auto give_up = Clock::now() + std::chrono::seconds(seconds);
    auto next_tick = Clock::now() + kTick;
    while (!front_end.ended && Clock::now() < give_up) {
        if (event_port) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - Clock::now());
            const DWORD ms = wait.count() > 0 ? static_cast<DWORD>(wait.count()) : 0;
            if (WaitForSingleObject(event_port->data_ready, ms) == WAIT_OBJECT_0) {
                FeedWhatWaits(port, session);
                continue;
            }
        } else {
            std::this_thread::sleep_until(next_tick);
            FeedWhatWaits(port, session);
        }
        if (Clock::now() >= next_tick) {
            session.Tick();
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

    std::unique_ptr<_asyn_com> port;
    EventPort *event_port = nullptr;
    if (options.receive_thread) {
        auto threaded = std::make_unique<EventPort>();
        event_port = threaded.get();
        port = std::move(threaded);
    } else {
        port = std::make_unique<_asyn_com>();
    }
    port->port = options.com;
    port->dcb.BaudRate = options.baud;
    port->dcb.ByteSize = 8;
    port->dcb.Parity = NOPARITY;
    port->dcb.StopBits = ONESTOPBIT;
    if (!port->open()) {
        std::fprintf(stderr, "qz-com-upgrade: COM%d did not open (error %lu)\n", options.com,
                     static_cast<unsigned long>(GetLastError()));
        return 3;
    }

    PortFrontEnd front_end(*port);
    UpgradeSession session(front_end, *image);
    session.source_crc = image->Crc();
    session.options.line_baud = options.baud;
    session.StartUpgrade();
    RunUntilEnded(*port, event_port, session, front_end, options.seconds);
    port->close();

    if (!front_end.ended) {
        std::printf("qz-com-upgrade: no ending within %d s\n", options.seconds);
        return 1;
    }
    std::printf("qz-com-upgrade: %s, %u blocks, %d re-sent\n", OutcomeName(front_end.outcome),
                image->BlockCount(), front_end.resends);
    return front_end.outcome == UpgradeOutcome::Upgraded ? 0 : 1;
}

// qz-devsim: the simulated boot loader as a program, for demonstrations and for users without
// hardware. It makes a pseudo-terminal, links it in the tool's port directory as COMn, says
// which, answers the tool until Ctrl-C, and removes the link when it ends.
#include "platform/win32/posix/linux_extras.h"
#include "tools/devsim/simulated_device.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>

namespace {

constexpr int DEFAULT_COM = 100; // sorts near the top of the port list: COM1, COM10, COM100, COM2

const char USAGE[] =
    "Usage: qz-devsim [options]\n"
    "A simulated device boot loader on a pseudo-terminal, for QZ-Firmware upgrade.\n"
    "\n"
    "  --com N               link the device as COMN (default 100; the window lists 1 to 1024)\n"
    "  --port-dir DIR        the folder of COM links (default: the tool's port folder)\n"
    "  --model CODE          model code of the version reply, 0-255 (default 40, Kite)\n"
    "  --version BYTE        version in hundredths, 0-255 (default 105, reads 1.05)\n"
    "  --baud RATE           pace the device's side of the line at RATE (default: unpaced)\n"
    "  --crc-span SPAN       what the image check hashes: length, the image's own bytes\n"
    "                        (default), or blocks, the whole blocks that hold them\n"
    "  --no-announce         do not announce at start (RPL_CONNECT until answered)\n"
    "  --announce-ms MS      interval of the announcements (default 1000)\n"
    "  --save-image FILE     write the image the device holds to FILE when it ends\n"
    "  --log FILE            write every frame each way to FILE when it ends\n"
    "  --quiet               do not print each frame\n"
    "\n"
    "Faults (seeded: the same seed and the same traffic give the same faults):\n"
    "  --seed N              seed of every random fault (default 1)\n"
    "  --drop-ack N          lose the N-th acknowledgement (repeatable, counted from 1)\n"
    "  --drop-ack-rate P     lose each acknowledgement with probability P (0-1)\n"
    "  --silent-after N      after N good frames, hear and answer nothing\n"
    "  --silent-for MS       ... for MS milliseconds (default: for good)\n"
    "  --corrupt-rate P      change one byte of a reply with probability P\n"
    "  --split-rate P        write a reply in two pieces with probability P\n"
    "  --split-pause MS      pause between the pieces (default 5)\n"
    "  --noise-rate P        send 1 to 8 noise bytes before a reply with probability P\n"
    "  --delay MS            delay every reply by MS\n"
    "  --jitter MS           and by a random 0 to MS more\n"
    "  --help                this text\n"
    "\n"
    "SIGUSR1 makes the device announce itself once more (RPL_CONNECT), as a new device put\n"
    "behind an adapter that stays plugged in.\n";

bool ParseUnsigned(const char *text, unsigned long max, unsigned long *value) {
    char *end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || parsed > max || text[0] == '-')
        return false;
    *value = parsed;
    return true;
}

bool ParseCrcSpan(const std::string &text, devsim::CrcSpan *span) {
    if (text == "length")
        *span = devsim::CrcSpan::ImageLength;
    else if (text == "blocks")
        *span = devsim::CrcSpan::WholeBlocks;
    else
        return false;
    return true;
}

bool ParseFraction(const char *text, double *value) {
    char *end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(parsed >= 0.0 && parsed <= 1.0))
        return false;
    *value = parsed;
    return true;
}

struct ProgramOptions {
    devsim::DeviceOptions device;
    int com = DEFAULT_COM;
    std::string port_dir;
    std::string save_image;
    std::string log;
    bool quiet = false;
};

// Returns 0 to go on, else the exit code (after --help or a bad option).
int ParseArguments(int argc, char **argv, ProgramOptions *o) {
    devsim::FaultOptions &f = o->device.faults;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::fputs(USAGE, stdout);
            return -1;
        }
        if (flag == "--no-announce") {
            o->device.announce_at_start = false;
            continue;
        }
        if (flag == "--quiet") {
            o->quiet = true;
            continue;
        }
        if (flag.rfind("--", 0) != 0 ||
            std::strstr(USAGE, ("  " + flag + " ").c_str()) == nullptr) {
            std::fprintf(stderr, "qz-devsim: unknown option %s; see --help\n", flag.c_str());
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "qz-devsim: %s needs a value; see --help\n", flag.c_str());
            return 2;
        }
        const char *value = argv[++i];
        unsigned long n = 0;
        double p = 0;
        bool ok = true;
        if (flag == "--com")
            ok = ParseUnsigned(value, 1024, &n) && n >= 1 && (o->com = int(n), true);
        else if (flag == "--port-dir")
            o->port_dir = value;
        else if (flag == "--model")
            ok = ParseUnsigned(value, 255, &n) && (o->device.model_code = uint8_t(n), true);
        else if (flag == "--version")
            ok = ParseUnsigned(value, 255, &n) && (o->device.version_byte = uint8_t(n), true);
        else if (flag == "--baud")
            ok = ParseUnsigned(value, 4000000, &n) && (o->device.baud = uint32_t(n), true);
        else if (flag == "--crc-span")
            ok = ParseCrcSpan(value, &o->device.crc_span);
        else if (flag == "--announce-ms")
            ok = ParseUnsigned(value, 3600000, &n) && n > 0 &&
                 (o->device.announce_interval_ms = uint32_t(n), true);
        else if (flag == "--save-image")
            o->save_image = value;
        else if (flag == "--log")
            o->log = value;
        else if (flag == "--seed")
            ok = ParseUnsigned(value, ~0ul, &n) && (f.seed = n, true);
        else if (flag == "--drop-ack")
            ok = ParseUnsigned(value, 0xFFFFFFFFul, &n) && n >= 1 &&
                 (f.drop_acks.insert(uint32_t(n)), true);
        else if (flag == "--drop-ack-rate")
            ok = ParseFraction(value, &p) && (f.drop_ack_fraction = p, true);
        else if (flag == "--silent-after")
            ok = ParseUnsigned(value, 0xFFFFFFFFul, &n) &&
                 (f.silent_after_frames = uint32_t(n), true);
        else if (flag == "--silent-for")
            ok = ParseUnsigned(value, 0xFFFFFFFFul, &n) && (f.silent_for_ms = uint32_t(n), true);
        else if (flag == "--corrupt-rate")
            ok = ParseFraction(value, &p) && (f.corrupt_reply_fraction = p, true);
        else if (flag == "--split-rate")
            ok = ParseFraction(value, &p) && (f.split_reply_fraction = p, true);
        else if (flag == "--split-pause")
            ok = ParseUnsigned(value, 60000, &n) && (f.split_pause_ms = uint32_t(n), true);
        else if (flag == "--noise-rate")
            ok = ParseFraction(value, &p) && (f.noise_fraction = p, true);
        else if (flag == "--delay")
            ok = ParseUnsigned(value, 600000, &n) && (f.reply_delay_ms = uint32_t(n), true);
        else if (flag == "--jitter")
            ok = ParseUnsigned(value, 600000, &n) && (f.reply_jitter_ms = uint32_t(n), true);
        else {
            std::fprintf(stderr, "qz-devsim: unknown option %s; see --help\n", flag.c_str());
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "qz-devsim: %s does not take \"%s\"; see --help\n", flag.c_str(),
                         value);
            return 2;
        }
    }
    return 0;
}

void PrintRecord(const devsim::LogRecord &record) {
    std::printf("%lld.%06lld %s", static_cast<long long>(record.time_us / 1000000),
                static_cast<long long>(record.time_us % 1000000),
                record.direction == devsim::Direction::Received ? "host->device" : "device->host");
    const size_t shown = record.bytes.size() > 16 ? 12 : record.bytes.size();
    for (size_t i = 0; i < shown; ++i)
        std::printf(" %02X", record.bytes[i]);
    if (shown < record.bytes.size())
        std::printf(" ... (%zu bytes)", record.bytes.size());
    std::printf("  %s\n", record.note.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    ProgramOptions options;
    const int parsed = ParseArguments(argc, argv, &options);
    if (parsed != 0)
        return parsed < 0 ? 0 : parsed;
    if (options.port_dir.empty())
        options.port_dir = win32_linux::PortDirectory();

    // Ctrl-C, kill and a closed terminal are taken by sigwait below, never by a handler, so
    // the device's thread runs on undisturbed and the link is always removed.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    sigaddset(&stop_signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    devsim::SimulatedDevice device(options.device);
    if (!options.quiet)
        device.SetObserver(PrintRecord);
    std::string error;
    if (!device.LinkAsCom(options.com, options.port_dir, &error) || !device.Start(&error)) {
        std::fprintf(stderr, "qz-devsim: %s\n", error.c_str());
        return 1;
    }
    std::printf("qz-devsim: device on %s, linked as COM%d (%s/com%d); Ctrl-C ends it\n",
                device.SlavePath().c_str(), options.com, options.port_dir.c_str(), options.com);
    std::fflush(stdout);

    int signal_number = 0;
    while (sigwait(&stop_signals, &signal_number) == 0 && signal_number == SIGUSR1)
        device.Announce();
    device.Stop();

    int status = 0;
    if (!options.save_image.empty() && !device.SaveImage(options.save_image)) {
        std::fprintf(stderr, "qz-devsim: cannot write the image to %s\n",
                     options.save_image.c_str());
        status = 1;
    }
    if (!options.log.empty() && !device.WriteLog(options.log)) {
        std::fprintf(stderr, "qz-devsim: cannot write the log to %s\n", options.log.c_str());
        status = 1;
    }
    const devsim::Counters c = device.GetCounters();
    std::printf("qz-devsim: %llu good frames, %llu bad, %llu blocks stored, %llu acks sent "
                "(%llu lost), link removed\n",
                static_cast<unsigned long long>(c.good_frames),
                static_cast<unsigned long long>(c.bad_frames),
                static_cast<unsigned long long>(c.data_blocks),
                static_cast<unsigned long long>(c.acks_sent),
                static_cast<unsigned long long>(c.acks_dropped));
    return status;
}

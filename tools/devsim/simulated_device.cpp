#include "tools/devsim/simulated_device.h"

#include "protocol/crc16.h"
#include "protocol/frames.h"
#include "tools/devsim/command_scanner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace devsim {

namespace {

constexpr uint8_t ACK_DATA_BLOCK = CMD_DATA_BLOCK;
constexpr uint8_t ACK_UPGRADE_VERSION = CMD_UPGRADE_VERSION;
// A reply the host does not take within this long is lost, as on a line nobody listens to.
constexpr int WRITE_STALL_LIMIT_MS = 200;
constexpr size_t READ_CHUNK = 4096;
constexpr int BITS_PER_BYTE = 10;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t WireTimeUs(size_t bytes, uint32_t baud) {
    if (baud == 0)
        return 0;
    return static_cast<int64_t>(bytes) * BITS_PER_BYTE * 1000000 / baud;
}

void CloseFd(int &fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The random decisions for one reply, all drawn whether used or not, so that changing one
// fault's probability does not shift the others' sequence.
struct ReplyFaults {
    bool drop = false;
    size_t noise_bytes = 0;
    bool corrupt = false;
    size_t corrupt_at = 0;
    uint8_t corrupt_xor = 0;
    bool split = false;
    size_t split_at = 0;
    int64_t delay_us = 0;
};

} // namespace

struct SimulatedDevice::State {
    explicit State(const DeviceOptions &o)
        : options(o), faults(o.faults), model_code(o.model_code), version_byte(o.version_byte),
          memory(DEVICE_MEMORY_SIZE, 0), rng(o.faults.seed) {}

    const DeviceOptions options;

    // Guards the data shared with the caller's threads.
    mutable std::mutex mutex;
    FaultOptions faults;
    uint8_t model_code;
    uint8_t version_byte;
    std::vector<uint8_t> memory;
    uint32_t held_length = 0;
    uint32_t block_size = 0; // data length of the last block received, 0 before any
    Counters counters;
    std::vector<ReceivedCommand> commands;
    std::deque<LogRecord> log;
    std::function<void(const LogRecord &)> observer;
    std::string slave_path;
    int link_com = 0;
    std::string link_path;
    bool running = false;

    // Start, Stop, Vanish, Reappear and the link are changed one caller at a time.
    std::mutex control;

    // The pty and the thread; changed only while the thread is not running.
    int master_fd = -1;
    int slave_fd = -1; // held open so the master never sees a hang-up between host sessions
    int wake_fd = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> announce_requested{false};
    std::atomic<bool> version_requested{false};
    std::mutex sleep_mutex;
    std::condition_variable sleeper;

    // Owned by the device's thread.
    std::mt19937_64 rng;
    std::vector<uint8_t> pending;
    std::deque<std::pair<uint64_t, int64_t>> chunk_arrivals; // stream end offset, time
    uint64_t consumed_offset = 0;
    int64_t last_byte_us = 0;
    bool announcing = false;
    int64_t next_announce_us = 0;
    uint64_t good_frames_seen = 0;
    bool silence_started = false;
    bool silent = false;
    int64_t silent_until_us = 0; // 0 = for good
    uint32_t ack_number = 0;
    uint32_t stored_blocks = 0; // under the mutex
    int64_t rx_line_end_us = 0;
    int64_t tx_line_end_us = 0;

    bool OpenPty(std::string *error);
    void ClosePty();
    bool PointLink(std::string *error);
    // A fresh pseudo-terminal under the COM link, and the device answering on it.
    bool GoOnLine(std::string *error);
    void StartThread(bool announce);
    void StopThread();

    void Run();
    bool SleepUntil(int64_t when_us);
    bool SleepFor(int64_t us) { return SleepUntil(NowUs() + us); }
    void ReadAvailable();
    void ProcessPending();
    int64_t ArrivalOf(uint64_t stream_offset) const;
    void Consume(size_t count);
    void HandleFrame(const ScannedFrame &frame, int64_t arrived_us, const uint8_t *bytes);
    void ActOn(const ScannedFrame &frame);
    void StoreBlock(const uint8_t *payload, size_t payload_size);
    // The bytes CMD_VERIFY of an image of `length` bytes hashes. Under the mutex.
    uint32_t HashedLength(uint32_t length) const;
    void Reply(uint8_t type, const uint8_t *payload, size_t payload_size, bool is_ack);
    ReplyFaults DrawFaults(size_t reply_size, bool is_ack);
    void SendAnnouncement();
    void SendVersion();
    bool PaceSend(size_t size);
    void WriteLine(const uint8_t *bytes, size_t size);
    void AddLog(Direction direction, const uint8_t *bytes, size_t size, std::string note,
                int64_t time_us = 0);
    void Record(const ScannedFrame &frame, int64_t time_us, bool ignored);
    bool UpdateSilence(int64_t now_us);
    int NextTimeoutMs(int64_t now_us) const;
};

// ---- pty and link ---------------------------------------------------------------------------

bool SimulatedDevice::State::OpenPty(std::string *error) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    struct termios raw;
    std::memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        if (error)
            *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    master_fd = master;
    slave_fd = slave;
    std::lock_guard<std::mutex> lock(mutex);
    slave_path = name;
    return true;
}

void SimulatedDevice::State::ClosePty() {
    CloseFd(master_fd);
    CloseFd(slave_fd);
    std::lock_guard<std::mutex> lock(mutex);
    slave_path.clear();
}

bool SimulatedDevice::State::PointLink(std::string *error) {
    std::string link;
    std::string target;
    {
        std::lock_guard<std::mutex> lock(mutex);
        link = link_path;
        target = slave_path;
    }
    if (link.empty())
        return true;
    // Replace the link atomically, so a host that resolves it never finds it missing.
    const std::string temporary = link + ".devsim-new";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), link.c_str()) != 0) {
        if (error)
            *error = "cannot link " + link + " to " + target + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void SimulatedDevice::State::StartThread(bool announce) {
    stopping = false;
    pending.clear();
    chunk_arrivals.clear();
    consumed_offset = 0;
    announcing = announce;
    next_announce_us = NowUs();
    rx_line_end_us = 0;
    tx_line_end_us = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = true;
    }
    thread = std::thread([this] { Run(); });
}

void SimulatedDevice::State::StopThread() {
    if (!thread.joinable())
        return;
    stopping = true;
    {
        std::lock_guard<std::mutex> lock(sleep_mutex);
        sleeper.notify_all();
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_fd, &one, sizeof one);
    thread.join();
    std::lock_guard<std::mutex> lock(mutex);
    running = false;
}

// ---- The device's thread ----------------------------------------------------------------------

void SimulatedDevice::State::Run() {
    // A paced line waits out each frame's wire time: the kernel's default slack of 50 µs on
    // every such wait would add a tenth of a millisecond to each block's round trip that no
    // real line has.
    prctl(PR_SET_TIMERSLACK, 1UL);
    while (!stopping) {
        const int64_t now = NowUs();
        struct pollfd fds[2] = {{master_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, NextTimeoutMs(now));
        if (stopping)
            break;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            uint64_t value = 0;
            [[maybe_unused]] ssize_t ignored = ::read(wake_fd, &value, sizeof value);
        }
        if (ready > 0 && (fds[0].revents & POLLIN))
            ReadAvailable();
        ProcessPending();
        if (announce_requested.exchange(false))
            SendAnnouncement();
        if (version_requested.exchange(false))
            SendVersion();
        UpdateSilence(NowUs());
        if (announcing && !silent && NowUs() >= next_announce_us) {
            SendAnnouncement();
            next_announce_us = NowUs() + int64_t(options.announce_interval_ms) * 1000;
        }
    }
}

int SimulatedDevice::State::NextTimeoutMs(int64_t now_us) const {
    int64_t wait_us = 1000000;
    if (announcing)
        wait_us = std::min(wait_us, next_announce_us - now_us);
    if (!pending.empty())
        wait_us =
            std::min(wait_us, last_byte_us + int64_t(options.frame_gap_timeout_ms) * 1000 - now_us);
    if (silent && silent_until_us != 0)
        wait_us = std::min(wait_us, silent_until_us - now_us);
    if (wait_us <= 0)
        return 0;
    return static_cast<int>((wait_us + 999) / 1000);
}

bool SimulatedDevice::State::SleepUntil(int64_t when_us) {
    std::unique_lock<std::mutex> lock(sleep_mutex);
    while (!stopping) {
        const int64_t left = when_us - NowUs();
        if (left <= 0)
            return true;
        sleeper.wait_for(lock, std::chrono::microseconds(left));
    }
    return false;
}

void SimulatedDevice::State::ReadAvailable() {
    uint8_t chunk[READ_CHUNK];
    for (;;) {
        const ssize_t got = ::read(master_fd, chunk, sizeof chunk);
        if (got <= 0)
            return;
        const int64_t now = NowUs();
        pending.insert(pending.end(), chunk, chunk + got);
        chunk_arrivals.emplace_back(consumed_offset + pending.size(), now);
        last_byte_us = now;
    }
}

int64_t SimulatedDevice::State::ArrivalOf(uint64_t stream_offset) const {
    for (const auto &[end_offset, time] : chunk_arrivals)
        if (stream_offset < end_offset)
            return time;
    return last_byte_us;
}

void SimulatedDevice::State::Consume(size_t count) {
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
    consumed_offset += count;
    while (!chunk_arrivals.empty() && chunk_arrivals.front().first <= consumed_offset)
        chunk_arrivals.pop_front();
}

void SimulatedDevice::State::ProcessPending() {
    while (!pending.empty() && !stopping) {
        const auto start = std::find(pending.begin(), pending.end(), FRAME_START_1);
        const size_t strays = static_cast<size_t>(start - pending.begin());
        if (strays > 0) {
            AddLog(Direction::Received, pending.data(), strays, "bad: stray bytes",
                   ArrivalOf(consumed_offset));
            {
                std::lock_guard<std::mutex> lock(mutex);
                counters.stray_bytes += strays;
            }
            Consume(strays);
            continue;
        }
        const ScannedFrame frame = ScanCommandFrame(pending.data(), pending.size());
        const int64_t arrived = ArrivalOf(consumed_offset);
        if (frame.status == ScanStatus::NeedMore) {
            // A frame whose bytes stopped coming is given up; what followed its first byte
            // is looked at again, since a false length may have swallowed real frames.
            if (NowUs() - last_byte_us < int64_t(options.frame_gap_timeout_ms) * 1000)
                return;
            AddLog(Direction::Received, pending.data(), pending.size(), "bad: incomplete frame",
                   arrived);
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++counters.bad_frames;
            }
            Consume(1);
            continue;
        }
        if (frame.status == ScanStatus::Bad) {
            AddLog(Direction::Received, pending.data(), std::min(frame.span, pending.size()),
                   std::string("bad: ") + frame.reason, arrived);
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++counters.bad_frames;
            }
            Consume(frame.length);
            continue;
        }
        // Copy the frame out: acting on it may take a while, and the buffer grows meanwhile.
        const std::vector<uint8_t> bytes(
            pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frame.length));
        ScannedFrame copy = frame;
        copy.payload = bytes.data() + (frame.payload - pending.data());
        Consume(frame.length);
        HandleFrame(copy, arrived, bytes.data());
    }
}

bool SimulatedDevice::State::UpdateSilence(int64_t now_us) {
    if (silent && silent_until_us != 0 && now_us >= silent_until_us) {
        silent = false;
        // A device that comes round again announces itself again.
        next_announce_us = now_us;
    }
    return silent;
}

void SimulatedDevice::State::HandleFrame(const ScannedFrame &frame, int64_t arrived_us,
                                         const uint8_t *bytes) {
    AddLog(Direction::Received, bytes, frame.length, "good", arrived_us);
    uint32_t silent_after = 0;
    uint32_t silent_for = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++counters.good_frames;
        silent_after = faults.silent_after_frames;
        silent_for = faults.silent_for_ms;
    }
    ++good_frames_seen;
    const int64_t now = NowUs();
    if (!silence_started && silent_after != 0 && good_frames_seen > silent_after) {
        silence_started = true;
        silent = true;
        silent_until_us = silent_for == 0 ? 0 : now + int64_t(silent_for) * 1000;
    }
    if (UpdateSilence(now)) {
        Record(frame, arrived_us, true);
        return;
    }
    Record(frame, arrived_us, false);
    if (options.baud != 0) {
        // The frame is whole only once its last byte has crossed the wire.
        rx_line_end_us =
            std::max(rx_line_end_us, arrived_us) + WireTimeUs(frame.length, options.baud);
        if (!SleepUntil(rx_line_end_us))
            return;
    }
    ActOn(frame);
}

void SimulatedDevice::State::Record(const ScannedFrame &frame, int64_t time_us, bool ignored) {
    ReceivedCommand command;
    command.time_us = time_us;
    command.code = frame.code;
    command.ignored = ignored;
    if (frame.code == CMD_DATA_BLOCK && frame.payload_size >= 1) {
        command.block_number = frame.payload[0];
        command.data_size = static_cast<uint32_t>(frame.payload_size - 1);
    }
    if (frame.code == CMD_VERIFY && frame.payload_size == 4)
        command.verify_length = uint32_t(frame.payload[0]) | uint32_t(frame.payload[1]) << 8 |
                                uint32_t(frame.payload[2]) << 16 | uint32_t(frame.payload[3]) << 24;
    std::lock_guard<std::mutex> lock(mutex);
    if (ignored)
        ++counters.ignored_while_silent;
    commands.push_back(command);
}

void SimulatedDevice::State::ActOn(const ScannedFrame &frame) {
    switch (frame.code) {
    case CMD_DATA_BLOCK:
        StoreBlock(frame.payload, frame.payload_size);
        return;
    case CMD_VERIFY: {
        if (frame.payload_size != 4)
            break;
        const uint32_t length = uint32_t(frame.payload[0]) | uint32_t(frame.payload[1]) << 8 |
                                uint32_t(frame.payload[2]) << 16 | uint32_t(frame.payload[3]) << 24;
        uint16_t crc = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++counters.verify;
            crc = Crc16(memory.data(), HashedLength(length));
        }
        const uint8_t payload[2] = {static_cast<uint8_t>(crc & 0xFF),
                                    static_cast<uint8_t>(crc >> 8)};
        Reply(RPL_VERIFY, payload, sizeof payload, false);
        return;
    }
    case CMD_READ_VERSION: {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++counters.read_version;
        }
        SendVersion();
        return;
    }
    case CMD_UPGRADE_VERSION: {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++counters.upgrade_version;
        }
        const uint8_t payload[1] = {ACK_UPGRADE_VERSION};
        Reply(RPL_BLOCK_ACK, payload, sizeof payload, true);
        return;
    }
    case CMD_RUN: {
        std::lock_guard<std::mutex> lock(mutex);
        ++counters.run;
        return;
    }
    case CMD_SAVE_PARAMS: {
        std::lock_guard<std::mutex> lock(mutex);
        ++counters.save_params;
        return;
    }
    case CMD_CONNECT: {
        announcing = false;
        std::lock_guard<std::mutex> lock(mutex);
        ++counters.connect;
        return;
    }
    default:
        break;
    }
    std::lock_guard<std::mutex> lock(mutex);
    ++counters.unknown_commands;
}

uint32_t SimulatedDevice::State::HashedLength(uint32_t length) const {
    uint64_t hashed = length;
    if (options.crc_span == CrcSpan::WholeBlocks && block_size != 0)
        hashed = (uint64_t(length) + block_size - 1) / block_size * block_size;
    return static_cast<uint32_t>(std::min<uint64_t>(hashed, DEVICE_MEMORY_SIZE));
}

void SimulatedDevice::State::StoreBlock(const uint8_t *payload, size_t payload_size) {
    const size_t size = payload_size >= 1 ? payload_size - 1 : 0;
    const uint64_t address = payload_size >= 1 ? uint64_t(payload[0]) * size : 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (size != 0)
            block_size = static_cast<uint32_t>(size);
        // A block outside the memory is not written and not acknowledged.
        if (size == 0 || address < DEVICE_BASE_ADDRESS ||
            address - DEVICE_BASE_ADDRESS + size > DEVICE_MEMORY_SIZE) {
            ++counters.out_of_range_blocks;
            return;
        }
        const size_t offset = static_cast<size_t>(address - DEVICE_BASE_ADDRESS);
        // The first block begins a new image: the old one is erased.
        if (offset == 0) {
            std::fill(memory.begin(), memory.end(), 0);
            held_length = 0;
        }
        std::copy(payload + 1, payload + 1 + size,
                  memory.begin() + static_cast<std::ptrdiff_t>(offset));
        held_length = std::max<uint32_t>(held_length, static_cast<uint32_t>(offset + size));
        ++counters.data_blocks;
        if (faults.miswrite_blocks.count(++stored_blocks) > 0) {
            memory[offset] = static_cast<uint8_t>(~memory[offset]);
            ++counters.blocks_miswritten;
        }
    }
    const uint8_t ack[1] = {ACK_DATA_BLOCK};
    Reply(RPL_BLOCK_ACK, ack, sizeof ack, true);
}

ReplyFaults SimulatedDevice::State::DrawFaults(size_t reply_size, bool is_ack) {
    FaultOptions f;
    {
        std::lock_guard<std::mutex> lock(mutex);
        f = faults;
    }
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    ReplyFaults r;
    const double drop_draw = chance(rng);
    const double noise_draw = chance(rng);
    const uint64_t noise_count_draw = rng();
    const double corrupt_draw = chance(rng);
    const uint64_t corrupt_at_draw = rng();
    const uint64_t corrupt_xor_draw = rng();
    const double split_draw = chance(rng);
    const uint64_t split_at_draw = rng();
    const uint64_t jitter_draw = rng();

    if (is_ack) {
        ++ack_number;
        r.drop = f.drop_acks.count(ack_number) > 0 || drop_draw < f.drop_ack_fraction;
    }
    if (noise_draw < f.noise_fraction && f.noise_max_bytes > 0)
        r.noise_bytes = 1 + noise_count_draw % f.noise_max_bytes;
    r.corrupt = corrupt_draw < f.corrupt_reply_fraction;
    r.corrupt_at = corrupt_at_draw % reply_size;
    r.corrupt_xor = static_cast<uint8_t>(1 + corrupt_xor_draw % 255);
    r.split = split_draw < f.split_reply_fraction && reply_size > 1;
    r.split_at = 1 + split_at_draw % (reply_size - 1);
    r.delay_us = int64_t(f.reply_delay_ms) * 1000;
    if (f.reply_jitter_ms > 0)
        r.delay_us += static_cast<int64_t>(jitter_draw % (uint64_t(f.reply_jitter_ms) * 1000 + 1));
    return r;
}

void SimulatedDevice::State::Reply(uint8_t type, const uint8_t *payload, size_t payload_size,
                                   bool is_ack) {
    uint8_t frame[MAX_SUM_FRAME_SIZE];
    const size_t size = BuildSumFrame(frame, sizeof frame, type, payload, payload_size);
    const ReplyFaults r = DrawFaults(size, is_ack);
    uint32_t split_pause_ms = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        split_pause_ms = faults.split_pause_ms;
        if (r.drop)
            ++counters.acks_dropped;
    }
    if (r.drop) {
        AddLog(Direction::Sent, frame, size, "dropped ack");
        return;
    }
    if (r.delay_us > 0 && !SleepFor(r.delay_us))
        return;
    if (r.noise_bytes > 0) {
        uint8_t noise[256];
        for (size_t i = 0; i < r.noise_bytes; ++i) {
            const uint8_t b = static_cast<uint8_t>(rng());
            noise[i] = b == FRAME_START_1 ? static_cast<uint8_t>(b + 1) : b;
        }
        if (!PaceSend(r.noise_bytes))
            return;
        AddLog(Direction::Sent, noise, r.noise_bytes, "noise");
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++counters.noise_bursts;
        }
        WriteLine(noise, r.noise_bytes);
    }
    std::string note = "reply";
    if (r.corrupt) {
        frame[r.corrupt_at] ^= r.corrupt_xor;
        note = "reply (corrupted)";
    } else if (r.split) {
        note = "reply (split)";
    }
    const size_t first_piece = r.split ? r.split_at : size;
    if (!PaceSend(first_piece))
        return;
    // Logged and counted before the bytes leave, so whoever sees the reply on the line also
    // finds it in the log.
    AddLog(Direction::Sent, frame, size, note);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++counters.replies_sent;
        if (is_ack)
            ++counters.acks_sent;
        if (r.corrupt)
            ++counters.replies_corrupted;
        if (r.split)
            ++counters.replies_split;
    }
    WriteLine(frame, first_piece);
    if (r.split && SleepFor(int64_t(split_pause_ms) * 1000) && PaceSend(size - first_piece))
        WriteLine(frame + first_piece, size - first_piece);
}

void SimulatedDevice::State::SendVersion() {
    uint8_t payload[2];
    {
        std::lock_guard<std::mutex> lock(mutex);
        payload[0] = model_code;
        payload[1] = version_byte;
    }
    Reply(RPL_VERSION, payload, sizeof payload, false);
}

void SimulatedDevice::State::SendAnnouncement() {
    uint8_t frame[SUM_FRAME_OVERHEAD];
    const size_t size = BuildSumFrame(frame, sizeof frame, RPL_CONNECT, nullptr, 0);
    if (!PaceSend(size))
        return;
    AddLog(Direction::Sent, frame, size, "announce");
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++counters.announcements;
    }
    WriteLine(frame, size);
}

bool SimulatedDevice::State::PaceSend(size_t size) {
    if (options.baud == 0)
        return !stopping;
    // The bytes are whole at the far end once the last of them has crossed the wire.
    tx_line_end_us = std::max(tx_line_end_us, NowUs()) + WireTimeUs(size, options.baud);
    return SleepUntil(tx_line_end_us);
}

void SimulatedDevice::State::WriteLine(const uint8_t *bytes, size_t size) {
    size_t done = 0;
    const int64_t give_up = NowUs() + int64_t(WRITE_STALL_LIMIT_MS) * 1000;
    while (done < size && !stopping) {
        const ssize_t wrote = ::write(master_fd, bytes + done, size - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno != EAGAIN && errno != EINTR)
            return;
        const int64_t left = give_up - NowUs();
        if (left <= 0)
            return; // nobody takes the bytes: they are lost, as on an open line
        struct pollfd out = {master_fd, POLLOUT, 0};
        ::poll(&out, 1, static_cast<int>(std::min<int64_t>(left / 1000 + 1, 50)));
    }
}

void SimulatedDevice::State::AddLog(Direction direction, const uint8_t *bytes, size_t size,
                                    std::string note, int64_t time_us) {
    LogRecord record;
    record.time_us = time_us != 0 ? time_us : NowUs();
    record.direction = direction;
    record.bytes.assign(bytes, bytes + size);
    record.note = std::move(note);
    std::function<void(const LogRecord &)> notify;
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(record);
        if (options.max_log_records != 0 && log.size() > options.max_log_records)
            log.pop_front();
        notify = observer;
    }
    if (notify)
        notify(record);
}

// ---- The public face ------------------------------------------------------------------------

SimulatedDevice::SimulatedDevice(DeviceOptions options) : state_(std::make_unique<State>(options)) {
    state_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SimulatedDevice::~SimulatedDevice() {
    Stop();
    CloseFd(state_->wake_fd);
}

bool SimulatedDevice::State::GoOnLine(std::string *error) {
    if (!OpenPty(error))
        return false;
    if (!PointLink(error)) {
        ClosePty();
        return false;
    }
    StartThread(options.announce_at_start);
    return true;
}

bool SimulatedDevice::Start(std::string *error) {
    std::lock_guard<std::mutex> control(state_->control);
    if (state_->thread.joinable()) {
        if (error)
            *error = "the device already runs";
        return false;
    }
    if (state_->wake_fd < 0) {
        if (error)
            *error = "cannot create the device's wake-up event";
        return false;
    }
    return state_->GoOnLine(error);
}

void SimulatedDevice::Stop() {
    std::lock_guard<std::mutex> control(state_->control);
    state_->StopThread();
    state_->ClosePty();
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->link_path.empty())
        ::unlink(state_->link_path.c_str());
    state_->link_path.clear();
    state_->link_com = 0;
}

bool SimulatedDevice::Running() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->running;
}

std::string SimulatedDevice::SlavePath() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->slave_path;
}

bool SimulatedDevice::LinkAsCom(int com, const std::string &directory, std::string *error) {
    std::lock_guard<std::mutex> control(state_->control);
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        if (error)
            *error = "cannot create " + directory + ": " + ec.message();
        return false;
    }
    std::string old_link;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        old_link = state_->link_path;
        state_->link_path = directory + "/com" + std::to_string(com);
        state_->link_com = com;
    }
    if (!old_link.empty() && old_link != state_->link_path)
        ::unlink(old_link.c_str());
    if (state_->master_fd < 0)
        return true; // linked when the device starts or reappears
    return state_->PointLink(error);
}

void SimulatedDevice::Unlink() {
    std::lock_guard<std::mutex> control(state_->control);
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->link_path.empty())
        ::unlink(state_->link_path.c_str());
    state_->link_path.clear();
    state_->link_com = 0;
}

int SimulatedDevice::LinkedCom() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->link_com;
}

void SimulatedDevice::Vanish() {
    std::lock_guard<std::mutex> control(state_->control);
    state_->StopThread();
    state_->ClosePty();
}

bool SimulatedDevice::Reappear(std::string *error) {
    std::lock_guard<std::mutex> control(state_->control);
    if (state_->thread.joinable()) {
        if (error)
            *error = "the device has not vanished";
        return false;
    }
    return state_->GoOnLine(error);
}

void SimulatedDevice::Announce() {
    state_->announce_requested = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(state_->wake_fd, &one, sizeof one);
}

void SimulatedDevice::AnswerVersion() {
    state_->version_requested = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(state_->wake_fd, &one, sizeof one);
}

void SimulatedDevice::SetFaults(const FaultOptions &faults) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->faults = faults;
}

void SimulatedDevice::SetVersion(uint8_t model_code, uint8_t version_byte) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->model_code = model_code;
    state_->version_byte = version_byte;
}

void SimulatedDevice::SetObserver(std::function<void(const LogRecord &)> observer) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->observer = std::move(observer);
}

std::vector<uint8_t> SimulatedDevice::Image() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return std::vector<uint8_t>(state_->memory.begin(),
                                state_->memory.begin() + state_->held_length);
}

bool SimulatedDevice::SaveImage(const std::string &path) const {
    const std::vector<uint8_t> image = Image();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(image.data()),
              static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out.flush());
}

Counters SimulatedDevice::GetCounters() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->counters;
}

std::vector<ReceivedCommand> SimulatedDevice::Commands() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->commands;
}

std::vector<LogRecord> SimulatedDevice::Log() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return std::vector<LogRecord>(state_->log.begin(), state_->log.end());
}

void SimulatedDevice::ClearLog() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->log.clear();
    state_->commands.clear();
}

bool SimulatedDevice::WriteLog(const std::string &path) const {
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    for (const LogRecord &record : Log()) {
        std::fprintf(file, "%lld %s", static_cast<long long>(record.time_us),
                     record.direction == Direction::Received ? "rx" : "tx");
        for (uint8_t b : record.bytes)
            std::fprintf(file, " %02X", b);
        std::fprintf(file, " %s\n", record.note.c_str());
    }
    return std::fclose(file) == 0;
}

bool SimulatedDevice::WaitForCommandCount(size_t count, std::chrono::milliseconds limit) const {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->commands.size() >= count)
                return true;
        }
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool SimulatedDevice::WaitForCommand(uint8_t code, std::chrono::milliseconds limit) const {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            for (const ReceivedCommand &command : state_->commands)
                if (command.code == code)
                    return true;
        }
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace devsim

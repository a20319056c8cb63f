// A boot loader of our own on a pseudo-terminal: it speaks the device side of the upgrade
// protocol so the tool can be tested, demonstrated and used without hardware.
//
// The device owns the master side of a pty and runs one thread of its own. The host (the
// tool, a test, a benchmark) opens the slave side, directly by SlavePath() or through a
// "comN" link in a port directory (LinkAsCom). Every frame the device receives is checked
// (start bytes, length, CRC16 or checksum, trailer); bad frames are counted and logged, never
// acted on. Good frames are answered as a device would:
//   CMD_READ_VERSION    -> RPL_VERSION with the configured model code and version byte
//   CMD_DATA_BLOCK      -> stores the block at block number x block size - 0x8000, where the
//                          block size is the frame's data length; RPL_BLOCK_ACK 0x01
//   CMD_VERIFY          -> RPL_VERIFY with Crc16 over the first <length> bytes it holds,
//                          or over the whole blocks that hold them (DeviceOptions::crc_span)
//   CMD_UPGRADE_VERSION -> RPL_BLOCK_ACK 0x92
//   CMD_RUN, CMD_SAVE_PARAMS -> recorded, not answered
//   CMD_CONNECT         -> recorded; ends the RPL_CONNECT announcements
// From Start() (and again after Reappear()) the device announces itself with RPL_CONNECT
// every announce_interval_ms until a CMD_CONNECT arrives; Announce() sends one at any time.
//
// Faults are composable and seeded (FaultOptions): the same seed and the same host traffic
// give the same faults. All accessors are thread-safe and return copies.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace devsim {

// The device's memory: as large as the tool's image buffer.
constexpr uint32_t DEVICE_MEMORY_SIZE = 262144;
// The block numbers count from this address: block number x block size - 0x8000 = offset.
constexpr uint32_t DEVICE_BASE_ADDRESS = 0x8000;

struct FaultOptions {
    // Seeds every random choice below; a run with the same seed and traffic repeats.
    uint64_t seed = 1;

    // Acknowledgements (RPL_BLOCK_ACK of data blocks and of CMD_UPGRADE_VERSION alike,
    // counted from 1 over the device's life) that are lost: the device acts on the command
    // but its acknowledgement never leaves.
    std::set<uint32_t> drop_acks;
    // Probability (0..1) that any acknowledgement is lost.
    double drop_ack_fraction = 0.0;

    // After this many good frames (counted from 1; 0 = never) the device goes silent: it
    // still logs what arrives but neither acts on it nor answers, as if hung.
    uint32_t silent_after_frames = 0;
    // How long the silence lasts; 0 = for good.
    uint32_t silent_for_ms = 0;

    // Probability (0..1) that a reply leaves with one byte changed (never the same value).
    double corrupt_reply_fraction = 0.0;
    // Probability (0..1) that a reply is written in two pieces, split_pause_ms apart.
    double split_reply_fraction = 0.0;
    uint32_t split_pause_ms = 5;
    // Probability (0..1) that 1..noise_max_bytes random bytes go out before a reply. Noise
    // never holds 0xA5, so noise alone costs no reply; corruption does that.
    double noise_fraction = 0.0;
    uint32_t noise_max_bytes = 8;

    // Data blocks (the stored ones, counted from 1 over the device's life) written with their
    // first byte changed yet acknowledged as usual, like a flash write that failed unnoticed:
    // only the image check can tell.
    std::set<uint32_t> miswrite_blocks;

    // Every reply waits this long, plus a random 0..reply_jitter_ms, before it leaves.
    uint32_t reply_delay_ms = 0;
    uint32_t reply_jitter_ms = 0;
};

// What the device hashes for CMD_VERIFY. A boot loader may hash the image's own bytes or
// the whole blocks it stored them in, zero fill included: ceil(length / block size) x block
// size bytes, where the block size is that of the last data block received (the length
// alone before any block).
enum class CrcSpan : uint8_t { ImageLength, WholeBlocks };

struct DeviceOptions {
    uint8_t model_code = 40;    // 40 = "Kite"; 0 = the device failed to read its model
    uint8_t version_byte = 105; // hundredths: 105 reads 1.05
    // Paces the device's side of the line: it waits the wire time of every frame it receives
    // and of every reply it sends, 10 bits a byte. 0 = as fast as the pty goes.
    uint32_t baud = 0;
    bool announce_at_start = true;
    uint32_t announce_interval_ms = 1000;
    // A frame whose bytes stop arriving for this long is dropped as bad.
    uint32_t frame_gap_timeout_ms = 200;
    // The log keeps at most this many records, dropping the oldest (0 = all). A long soak
    // sets it, or calls ClearLog between upgrades.
    size_t max_log_records = 0;
    CrcSpan crc_span = CrcSpan::ImageLength;
    FaultOptions faults;
};

enum class Direction : uint8_t { Received, Sent };

// One entry of the device's line log.
struct LogRecord {
    int64_t time_us = 0; // steady (monotonic) clock, microseconds since its epoch
    Direction direction = Direction::Received;
    std::vector<uint8_t> bytes;
    // "good", "bad: <why>" for received frames; "reply", "reply (corrupted)",
    // "reply (split)", "announce", "noise", "dropped ack" (not sent) for sent ones.
    std::string note;
};

// A good command frame the device received (silent periods included, marked).
struct ReceivedCommand {
    int64_t time_us = 0;
    uint8_t code = 0;           // CMD_DATA_BLOCK, CMD_VERIFY, ...
    uint8_t block_number = 0;   // CMD_DATA_BLOCK only
    uint32_t data_size = 0;     // CMD_DATA_BLOCK: the block's data length
    uint32_t verify_length = 0; // CMD_VERIFY: the image length it carried
    bool ignored = false;       // arrived while the device was silent
};

struct Counters {
    uint64_t good_frames = 0;
    uint64_t bad_frames = 0;
    uint64_t stray_bytes = 0;         // bytes outside any frame
    uint64_t data_blocks = 0;         // stored blocks
    uint64_t blocks_miswritten = 0;   // stored wrongly (FaultOptions::miswrite_blocks)
    uint64_t out_of_range_blocks = 0; // good frames whose block lies outside the memory
    uint64_t read_version = 0;
    uint64_t verify = 0;
    uint64_t upgrade_version = 0;
    uint64_t run = 0;
    uint64_t save_params = 0;
    uint64_t connect = 0;
    uint64_t unknown_commands = 0;
    uint64_t ignored_while_silent = 0;
    uint64_t replies_sent = 0;
    uint64_t acks_sent = 0;
    uint64_t acks_dropped = 0;
    uint64_t replies_corrupted = 0;
    uint64_t replies_split = 0;
    uint64_t noise_bursts = 0;
    uint64_t announcements = 0;
};

class SimulatedDevice {
public:
    explicit SimulatedDevice(DeviceOptions options = {});
    // Stops the thread, removes the link, closes the pty.
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice &) = delete;
    SimulatedDevice &operator=(const SimulatedDevice &) = delete;

    // Opens a pty in raw mode and starts the device's thread. False (and *error set) when
    // no pty can be had or the device already runs.
    bool Start(std::string *error = nullptr);
    // Ends the thread at once, also in the middle of a frame or an upgrade. Idempotent.
    void Stop();
    bool Running() const;

    // The pty's slave path (/dev/pts/N); "" while the device has vanished or is stopped.
    std::string SlavePath() const;

    // Makes <directory>/com<com> a symbolic link to the slave path, replacing an old link
    // of that name, and keeps it pointed at the device across Reappear(). The directory is
    // created if missing. Removed by Unlink(), Stop() and the destructor.
    bool LinkAsCom(int com, const std::string &directory, std::string *error = nullptr);
    void Unlink();
    int LinkedCom() const; // 0 when not linked

    // Closes the pty master, as a device unplugged: the host's port sees a hang-up.
    void Vanish();
    // Comes back on a new pty (the link, if any, now leads there) and, like a device that
    // was just powered on, announces itself again when announce_at_start is set. The memory,
    // counters, commands and log carry over.
    bool Reappear(std::string *error = nullptr);

    // Sends one RPL_CONNECT now (also after a CMD_CONNECT was answered).
    void Announce();
    // Sends one RPL_VERSION now, unasked: an answer to a question asked long before.
    void AnswerVersion();
    // Faults may change while the device runs; the random sequence goes on, not reseeded.
    void SetFaults(const FaultOptions &faults);
    void SetVersion(uint8_t model_code, uint8_t version_byte);
    // Called on the device's thread with each new log record (also before Start). It must
    // not call back into the device.
    void SetObserver(std::function<void(const LogRecord &)> observer);

    // The memory from offset 0 up to the end of the highest block written since the last
    // block at offset 0 (which starts a new image and clears the memory to 0).
    std::vector<uint8_t> Image() const;
    // Writes Image() to a file; false when it cannot be written.
    bool SaveImage(const std::string &path) const;

    Counters GetCounters() const;
    std::vector<ReceivedCommand> Commands() const;
    std::vector<LogRecord> Log() const;
    // Forgets the log and the received commands (counters and image stay).
    void ClearLog();
    // Writes the log as text lines: "<time_us> <rx|tx> <hex bytes> <note>".
    bool WriteLog(const std::string &path) const;

    // Bounded waits for tests: poll until the condition holds or the limit passes.
    bool WaitForCommandCount(size_t count, std::chrono::milliseconds limit) const;
    bool WaitForCommand(uint8_t code, std::chrono::milliseconds limit) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace devsim

/*
 * Drives a SimulatedDevice inside the test process over its line and checks both what the host
 * reads and what the device recorded. The free functions build request frames and expected
 * replies; the Device fixture's Start makes a fresh device and opens its line through a HostPort.
 * A test writes frames, reads the replies, then looks at the counters, the command list, the log
 * or the stored image. The device works while the test goes on, so a reply or an explicit wait has
 * to come before a look at its state.
 */
#include "protocol/crc16.h"
#include "protocol/frames.h"
#include "tests/devsim/host_port.h"
#include "tools/devsim/simulated_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using namespace devsim;
using devsim_test::HostPort;
using protocol_test::Bytes;
using protocol_test::Hex;
using protocol_test::ToHex;
using namespace std::chrono_literals;

namespace {

// The byte before AA is the low byte of the sum from the third byte on: 06 + 90 + 28 + 69 = 127
// hex, which leaves 27. The replies below follow the same rule, such as 04 + DD = E1.
const char *const VERSION_REPLY = "A5 5A 06 90 28 69 27 AA"; // model 40, version 105
const char *const BLOCK_ACK = "A5 5A 05 FA 01 00 AA";
const char *const UPGRADE_ACK = "A5 5A 05 FA 92 91 AA";
const char *const CONNECT = "A5 5A 04 DD E1 AA";

Bytes Command(uint8_t code) {
    uint8_t frame[SHORT_COMMAND_FRAME_SIZE];
    return Bytes(frame, frame + BuildShortCommandFrame(frame, sizeof frame, code));
}

Bytes Block(uint8_t number, const uint8_t *data, size_t size) {
    // The buffer is shared between calls but the result is a copy, so frames kept from earlier
    // calls stay as they were. Two threads must not call this at once.
    static uint8_t frame[TX_BUFFER_SIZE];
    const size_t length =
        BuildDataBlockFrame(frame, sizeof frame, CMD_DATA_BLOCK, number, data, size);
    return Bytes(frame, frame + length);
}

Bytes Verify(uint32_t length) {
    uint8_t frame[VERIFY_FRAME_SIZE];
    return Bytes(frame, frame + BuildVerifyFrame(frame, sizeof frame, length));
}

Bytes SaveParams() {
    uint8_t frame[SAVE_PARAMS_FRAME_SIZE];
    return Bytes(frame, frame + BuildSaveParamsFrame(frame, sizeof frame));
}

// The RPL_VERIFY frame (hex) carrying the CRC16 of the first `count` bytes of `data`.
std::string VerifyReply(const std::vector<uint8_t> &data, size_t count) {
    // `count` may be smaller than `data`, which is how a test leaves out the zero fill, but must
    // not be larger. The CRC goes into the payload low byte first.
    const uint16_t crc = Crc16(data.data(), count);
    const uint8_t payload[2] = {uint8_t(crc & 0xFF), uint8_t(crc >> 8)};
    uint8_t frame[16];
    return ToHex(frame, BuildSumFrame(frame, sizeof frame, RPL_VERIFY, payload, sizeof payload));
}

DeviceOptions Quiet() {
    // With the announcements at start off, the first frame the host reads is the answer to its own
    // request, so tests can compare replies exactly.
    DeviceOptions options;
    options.announce_at_start = false;
    return options;
}

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = 5s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock is read, so it is tested at least once even with a
    // limit of zero, and once more after the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::vector<uint8_t> CommandCodes(const SimulatedDevice &device) {
    std::vector<uint8_t> codes;
    for (const ReceivedCommand &command : device.Commands())
        codes.push_back(command.code);
    return codes;
}

// A private folder for COM links, removed with everything in it.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        // On failure path_ stays empty, which the destructor and the tests can check.
        char pattern[] = "/tmp/devsim-test-XXXXXX";
        if (char *made = ::mkdtemp(pattern))
            path_ = made;
    }
    ~TempDir() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// A simulated device and the host's end of its line, opened as the tool opens it: what almost
// every test here begins with.
class Device : public ::testing::Test {
protected:
    // Starts a device with the options (a device before it goes first) and opens its line.
    ::testing::AssertionResult Start(const DeviceOptions &options = Quiet()) {
        // The old host end closes before its device goes, and the assignment below destroys the
        // old device before the new one starts. After a failed device start host_ is null and must
        // not be used.
        host_.reset();
        device_ = std::make_unique<SimulatedDevice>(options);
        if (!device_->Start())
            return ::testing::AssertionFailure() << "the device did not start";
        host_ = std::make_unique<HostPort>(device_->SlavePath());
        if (!host_->ok())
            return ::testing::AssertionFailure() << "its line did not open";
        return ::testing::AssertionSuccess();
    }

    // What a device with seeded faults sends through a fixed exchange of 30 commands.
    std::vector<std::string> RunFaultyExchange(uint64_t seed);

    // Declared before host_ and so destroyed after it: the host's end closes while the device
    // still exists.
    std::unique_ptr<SimulatedDevice> device_;
    std::unique_ptr<HostPort> host_;
};

TEST_F(Device, AnswersEachCommandAsADeviceWould) {
    static const uint8_t zeros[1024] = {};
    const struct {
        const char *name;
        Bytes frame;
        std::vector<std::string> replies;
        uint8_t code;
    } cases[] = {
        {"CMD_READ_VERSION", Command(CMD_READ_VERSION), {VERSION_REPLY}, CMD_READ_VERSION},
        {"CMD_UPGRADE_VERSION", Command(CMD_UPGRADE_VERSION), {UPGRADE_ACK}, CMD_UPGRADE_VERSION},
        {"CMD_VERIFY of nothing", Verify(0), {"A5 5A 06 02 FF FF 06 AA"}, CMD_VERIFY},
        {"CMD_DATA_BLOCK", Block(0x20, zeros, sizeof zeros), {BLOCK_ACK}, CMD_DATA_BLOCK},
        {"CMD_RUN", Command(CMD_RUN), {}, CMD_RUN},
        {"CMD_SAVE_PARAMS", SaveParams(), {}, CMD_SAVE_PARAMS},
        {"CMD_CONNECT", Command(CMD_CONNECT), {}, CMD_CONNECT},
        {"an unknown command", Command(0x55), {}, 0x55},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device for each case lets the counters be compared with fixed numbers: the two
        // good frames are the command and the version request behind it.
        ASSERT_TRUE(Start());
        // The version request behind each command shows, by its answer, that the device has
        // dealt with the command before it: so a command without a reply is seen to get none.
        ASSERT_TRUE(host_->Write(c.frame));
        ASSERT_TRUE(host_->Write(Command(CMD_READ_VERSION)));
        std::vector<std::string> expected = c.replies;
        expected.push_back(VERSION_REPLY);
        EXPECT_EQ(host_->Replies(expected.size()), expected);
        EXPECT_EQ(CommandCodes(*device_), (std::vector<uint8_t>{c.code, CMD_READ_VERSION}));
        const Counters counters = device_->GetCounters();
        EXPECT_EQ(counters.good_frames, 2u);
        EXPECT_EQ(counters.bad_frames, 0u);
        EXPECT_EQ(counters.run, c.code == CMD_RUN ? 1u : 0u);
        EXPECT_EQ(counters.save_params, c.code == CMD_SAVE_PARAMS ? 1u : 0u);
        EXPECT_EQ(counters.connect, c.code == CMD_CONNECT ? 1u : 0u);
        // An unknown code still makes a good frame: it is counted and listed among the commands,
        // but gets no answer.
        EXPECT_EQ(counters.unknown_commands, c.code == 0x55 ? 1u : 0u);
    }
}

TEST_F(Device, AnnouncesItselfUntilAnswered) {
    // Quiet() would not do here, since the announcements at start are what this test is about.
    DeviceOptions options;
    options.announce_interval_ms = 40;
    ASSERT_TRUE(Start(options));
    EXPECT_EQ(host_->Replies(2), (std::vector<std::string>{CONNECT, CONNECT}));

    ASSERT_TRUE(host_->Write(Command(CMD_CONNECT)));
    ASSERT_TRUE(host_->Write(Command(CMD_READ_VERSION)));
    // Announcements already on their way may still come ahead of the version reply.
    std::vector<std::string> replies;
    while (replies.empty() || replies.back() != VERSION_REPLY) {
        const auto more = host_->Replies(1);
        // An empty read ends the test, so the loop does not go on once the line has fallen quiet.
        ASSERT_EQ(more.size(), 1u) << "no version reply";
        replies.push_back(more[0]);
    }
    // Ten intervals without an announcement.
    EXPECT_TRUE(host_->Replies(1, 400ms).empty());

    // Announce sends one frame even after the host's answer has ended the periodic ones. The
    // counter below stays at 1 because it counts connect commands received, not announcements
    // sent.
    device_->Announce();
    EXPECT_EQ(host_->Replies(1), std::vector<std::string>{CONNECT});
    EXPECT_EQ(device_->GetCounters().connect, 1u);
}

TEST_F(Device, StoresBlocksWhereTheirNumbersSayAndVerifiesWhatItHolds) {
    const struct {
        const char *name;
        uint32_t block_size;
        uint32_t image_length;
    } cases[] = {
        {"1024-byte blocks", 1024, 2500},
        {"2048-byte blocks", 2048, 5000},
        {"one whole block", 1024, 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(c.image_length);
        // i * 131 + 7 alone repeats every 256 bytes in a uint8_t, which would make all whole
        // blocks alike. Mixing in i >> 8 makes them differ, so a block stored in the wrong place
        // shows up.
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 8));
        // Rounds up to whole blocks: 2500 bytes in blocks of 1024 give 3523 / 1024 = 3, and the
        // image grows to 3072 bytes. An exact fit of 1024 stays at one block.
        const uint32_t blocks = (c.image_length + c.block_size - 1) / c.block_size;
        image.resize(blocks * c.block_size, 0); // the tool sends whole blocks

        ASSERT_TRUE(Start());
        for (uint32_t i = 0; i < blocks; ++i) {
            ASSERT_TRUE(host_->Write(Block(BlockNumberFor(i, c.block_size),
                                           image.data() + i * c.block_size, c.block_size)));
            ASSERT_EQ(host_->Replies(1), std::vector<std::string>{BLOCK_ACK}) << "block " << i;
        }
        ASSERT_TRUE(host_->Write(Verify(c.image_length)));
        EXPECT_EQ(host_->Replies(1), std::vector<std::string>{VerifyReply(image, c.image_length)});

        // The zero fill is stored like any other data, so the image held is 3072 bytes for a
        // length of 2500, although the CRC checked above covers only the 2500.
        EXPECT_EQ(device_->Image(), image);
        EXPECT_EQ(device_->Commands().back().verify_length, c.image_length);
        TempDir dir;
        const std::string file = dir.path() + "/image.bin";
        ASSERT_TRUE(device_->SaveImage(file));
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses around the first argument are needed: without them this line would
        // declare a function instead of a vector.
        const std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        EXPECT_EQ(saved, image);
    }
}

// What a boot loader may hash on CMD_VERIFY: the image's own bytes, or the whole blocks
// that hold them, zero fill included, in the block size it last received.
struct CrcSpanCase {
    const char *name;
    CrcSpan span;
    uint32_t block_size;
    uint32_t image_length;
    uint32_t hashed;          // bytes the reply's CRC16 covers
    uint32_t sent_before = 0; // the same image sent first in blocks of this size; 0: not
};

TEST_F(Device, VerifiesTheImageLengthOrTheWholeBlocksAsConfigured) {
    // Whole blocks means the image length rounded up to the block size last received. 2500 bytes
    // in blocks of 1024 give 3072; 3000 bytes give 4096 when the last blocks were 2048 bytes and
    // 3072 when they were 1024.
    const CrcSpanCase cases[] = {
        {"image length, 1024-byte blocks", CrcSpan::ImageLength, 1024, 2500, 2500},
        {"image length, 2048-byte blocks", CrcSpan::ImageLength, 2048, 5000, 5000},
        {"whole blocks, 1024-byte blocks", CrcSpan::WholeBlocks, 1024, 2500, 3072},
        {"whole blocks, 2048-byte blocks", CrcSpan::WholeBlocks, 2048, 5000, 6144},
        {"whole blocks of an image that fills them", CrcSpan::WholeBlocks, 1024, 2048, 2048},
        {"whole blocks of one byte", CrcSpan::WholeBlocks, 2048, 1, 2048},
        {"whole blocks of nothing", CrcSpan::WholeBlocks, 1024, 0, 0},
        {"whole blocks of the last block size received", CrcSpan::WholeBlocks, 2048, 3000, 4096,
         1024},
        {"whole blocks, back to the smaller size", CrcSpan::WholeBlocks, 1024, 3000, 3072, 2048},
    };
    for (const CrcSpanCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is sized for the larger of the two block sizes, so both passes and the hashed
        // span stay inside it. For 3000 bytes sent in 1024 and then 2048, that is 2 * 2048 = 4096
        // bytes.
        const uint32_t largest = std::max(c.block_size, c.sent_before);
        const uint32_t blocks_of_largest = (c.image_length + largest - 1) / largest;
        std::vector<uint8_t> image(blocks_of_largest * largest, 0); // the tool sends zero fill
        for (uint32_t i = 0; i < c.image_length; ++i)
            image[i] = static_cast<uint8_t>(i * 29 + 3);

        DeviceOptions options = Quiet();
        options.crc_span = c.span;
        ASSERT_TRUE(Start(options));
        // The order matters: the pass in c.block_size comes last, so that its size is the one the
        // device should go by. A sent_before of 0 is skipped, which leaves a single pass.
        for (uint32_t size : {c.sent_before, c.block_size}) {
            if (size == 0)
                continue;
            // For an image length of 0 this sends no block at all, and the device gets the verify
            // command alone.
            for (uint32_t i = 0; i * size < c.image_length; ++i) {
                ASSERT_TRUE(
                    host_->Write(Block(BlockNumberFor(i, size), image.data() + i * size, size)));
                ASSERT_EQ(host_->Replies(1), std::vector<std::string>{BLOCK_ACK}) << "block " << i;
            }
        }
        ASSERT_TRUE(host_->Write(Verify(c.image_length)));

        EXPECT_EQ(host_->Replies(1), std::vector<std::string>{VerifyReply(image, c.hashed)});
    }
}

TEST_F(Device, ANewFirstBlockErasesTheOldImage) {
    // The old image is twice as long as the new one, so a second block left over from it would
    // show in the size as well as in the bytes.
    std::vector<uint8_t> first(2048, 0x11), second(1024, 0x22);
    ASSERT_TRUE(Start());
    host_->Write(Block(0x20, first.data(), 1024));
    host_->Write(Block(0x21, first.data() + 1024, 1024));
    host_->Write(Block(0x20, second.data(), 1024));
    EXPECT_EQ(host_->Replies(3).size(), 3u);
    EXPECT_EQ(device_->Image(), second);
}

TEST_F(Device, BadFramesAreCountedAndNotActedOn) {
    static const uint8_t ones[1024] = {1};
    Bytes bad_crc = Block(0x20, ones, sizeof ones);
    // The last byte is the trailer, so size - 2 falls in the CRC. One flipped bit there leaves the
    // rest of the frame as it was.
    bad_crc[bad_crc.size() - 2] ^= 0x40;
    Bytes bad_trailer = Verify(16);
    bad_trailer.back() = 0xAB;
    // A rejected start uses up only one byte. In A5 5A 03 00 the A5 goes with the bad frame, and
    // the three bytes behind it are looked at again and counted as stray.
    const struct {
        const char *name;
        Bytes bytes;
        uint64_t bad_frames;
        uint64_t stray_bytes;
    } cases[] = {
        {"a block with a wrong CRC", bad_crc, 1, 0},
        {"a verify with a wrong trailer", bad_trailer, 1, 0},
        {"save parameters with a wrong checksum", Hex("A5 5A 04 86 8B AA"), 1, 0},
        {"stray bytes", Hex("00 11 5A AA"), 0, 4},
        {"a length too short for a frame", Hex("A5 5A 03 00"), 1, 3},
        {"a start byte without 0x5A", Hex("A5 A5 5A 06 00 90 85 FD AA"), 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start());
        ASSERT_TRUE(host_->Write(c.bytes));
        ASSERT_TRUE(host_->Write(Command(CMD_READ_VERSION)));
        // That case holds a complete version request from its second A5 on. The device must find
        // it there, so it answers twice: once for that request and once for the one sent after it.
        const size_t good_expected = c.name == std::string("a start byte without 0x5A") ? 2 : 1;
        EXPECT_EQ(host_->Replies(good_expected),
                  std::vector<std::string>(good_expected, VERSION_REPLY));
        const Counters counters = device_->GetCounters();
        EXPECT_EQ(counters.bad_frames, c.bad_frames);
        EXPECT_EQ(counters.stray_bytes, c.stray_bytes);
        EXPECT_EQ(counters.data_blocks, 0u);
        EXPECT_EQ(CommandCodes(*device_), std::vector<uint8_t>(good_expected, CMD_READ_VERSION));
        bool logged_bad = false;
        // Searching backwards from position 0 is a test for a prefix, so any note such as "bad:
        // stray bytes" counts, whatever the reason given.
        for (const LogRecord &record : device_->Log())
            logged_bad |= record.note.rfind("bad: ", 0) == 0;
        EXPECT_TRUE(logged_bad);
    }
}

TEST_F(Device, AFrameWhoseBytesStopComingIsDroppedAndTheNextIsHeard) {
    DeviceOptions options = Quiet();
    options.frame_gap_timeout_ms = 50;
    ASSERT_TRUE(Start(options));
    ASSERT_TRUE(host_->Write(Hex("A5 5A 07 04 01 20 00 00 00")));
    // The next request must not be sent before the device has given up on this one: until the 50
    // ms gap has passed, its bytes would be taken as more data of the unfinished block.
    ASSERT_TRUE(WaitUntil([&] { return device_->GetCounters().bad_frames == 1; }));
    ASSERT_TRUE(host_->Write(Command(CMD_READ_VERSION)));
    EXPECT_EQ(host_->Replies(1), std::vector<std::string>{VERSION_REPLY});
    EXPECT_EQ(device_->GetCounters().data_blocks, 0u);
}

TEST_F(Device, ABlockOutsideItsMemoryIsNeitherStoredNorAcknowledged) {
    static const uint8_t data[2048] = {9};
    const struct {
        const char *name;
        uint8_t number;
        size_t size;
    } cases[] = {
        {"below the base address", 0x1F, 1024},
        {"past the memory's end", 0x90, 2048},
        {"a block without data", 0x20, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start());
        host_->Write(Block(c.number, data, c.size));
        host_->Write(Command(CMD_READ_VERSION));
        // No acknowledgement is due, so the version reply has to be the first frame to arrive. An
        // acknowledgement would come ahead of it and fail the comparison.
        EXPECT_EQ(host_->Replies(1), std::vector<std::string>{VERSION_REPLY});
        EXPECT_EQ(device_->GetCounters().out_of_range_blocks, 1u);
        EXPECT_TRUE(device_->Image().empty());
    }
    // The last block that fits is stored.
    ASSERT_TRUE(Start());
    // One below the number refused above for the same size. This single block makes the image as
    // long as the whole memory, so the image is measured from the base to the end of the highest
    // block, with the gap before it included.
    host_->Write(Block(0x8F, data, 2048));
    EXPECT_EQ(host_->Replies(1), std::vector<std::string>{BLOCK_ACK});
    EXPECT_EQ(device_->Image().size(), DEVICE_MEMORY_SIZE);
}

// ---- Faults -----------------------------------------------------------------------------------

TEST_F(Device, DropsTheAcknowledgementsItIsToldTo) {
    DeviceOptions options = Quiet();
    // Acknowledgements are numbered from 1, those for blocks and for the upgrade command together.
    // The three blocks are 1 to 3 and the upgrade is 4, so the host sees the first and third and
    // then the version reply.
    options.faults.drop_acks = {2, 4};
    ASSERT_TRUE(Start(options));
    static const uint8_t data[1024] = {};
    for (uint8_t number = 0x20; number < 0x23; ++number)
        host_->Write(Block(number, data, sizeof data));
    host_->Write(Command(CMD_UPGRADE_VERSION));
    host_->Write(Command(CMD_READ_VERSION));
    EXPECT_EQ(host_->Replies(3), (std::vector<std::string>{BLOCK_ACK, BLOCK_ACK, VERSION_REPLY}));
    const Counters counters = device_->GetCounters();
    EXPECT_EQ(counters.data_blocks, 3u) << "a lost acknowledgement still stores its block";
    EXPECT_EQ(counters.acks_dropped, 2u);
    EXPECT_EQ(counters.acks_sent, 2u);
}

TEST_F(Device, MiswritesTheBlocksItIsToldToAndAcknowledgesThemAllTheSame) {
    DeviceOptions options = Quiet();
    // Blocks are numbered from 1 here, so 2 means the one stored at offset 1024.
    options.faults.miswrite_blocks = {2};
    ASSERT_TRUE(Start(options));
    std::vector<uint8_t> image(3 * 1024);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    for (uint8_t i = 0; i < 3; ++i)
        host_->Write(Block(0x20 + i, image.data() + i * 1024, 1024));
    host_->Write(Verify(static_cast<uint32_t>(image.size())));
    const std::vector<std::string> replies = host_->Replies(4);
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[1], BLOCK_ACK) << "the miswritten block is acknowledged as stored";
    EXPECT_NE(replies[3], VerifyReply(image, image.size())) << "the image check sees it";

    std::vector<uint8_t> expected = image;
    // The fault inverts one byte: 1024 * 7 + 1 = 7169 is 0x01 in a uint8_t and becomes 0xFE.
    expected[1024] = static_cast<uint8_t>(~expected[1024]);
    EXPECT_EQ(device_->Image(), expected) << "only the second block's first byte differs";
    EXPECT_EQ(device_->GetCounters().blocks_miswritten, 1u);
}

std::vector<std::string> SentNotes(const SimulatedDevice &device) {
    // Times are left out, so two runs compare equal even when their timing differs. The bytes are
    // kept, so a different corrupted byte or other noise still shows.
    std::vector<std::string> notes;
    for (const LogRecord &record : device.Log())
        if (record.direction == Direction::Sent)
            notes.push_back(record.note + " " + ToHex(record.bytes));
    return notes;
}

std::vector<std::string> Device::RunFaultyExchange(uint64_t seed) {
    DeviceOptions options = Quiet();
    options.faults.seed = seed;
    options.faults.drop_ack_fraction = 0.3;
    options.faults.corrupt_reply_fraction = 0.3;
    options.faults.split_reply_fraction = 0.3;
    options.faults.split_pause_ms = 1;
    options.faults.noise_fraction = 0.3;
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(Start(options));
    static const uint8_t data[1024] = {3};
    for (int i = 0; i < 30; ++i) {
        // Blocks and version requests take turns, 15 of each, because the faults here drop
        // acknowledgements but not version replies.
        host_->Write(i % 2 ? Command(CMD_READ_VERSION) : Block(0x20, data, sizeof data));
        EXPECT_TRUE(WaitUntil([&] { return device_->GetCounters().good_frames == size_t(i) + 1; }));
    }
    // Every command leaves one reply record (sent, or dropped) once it has been dealt with.
    EXPECT_TRUE(WaitUntil([&] {
        const Counters c = device_->GetCounters();
        return c.replies_sent + c.acks_dropped == 30;
    }));
    return SentNotes(*device_);
}

TEST_F(Device, TheSameSeedGivesTheSameFaults) {
    // If the way faults are drawn changes, seeds 7 and 8 must still give different records, and 7
    // must still produce each kind listed below; otherwise other seeds are needed.
    const std::vector<std::string> first = RunFaultyExchange(7);
    const std::vector<std::string> again = RunFaultyExchange(7);
    const std::vector<std::string> other = RunFaultyExchange(8);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    // Each kind of fault happened at least once, so the comparison covered them all.
    for (const char *kind : {"dropped ack", "reply (corrupted)", "reply (split)", "noise"}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(std::any_of(first.begin(), first.end(),
                                [&](const std::string &note) { return note.rfind(kind, 0) == 0; }));
    }
}

TEST_F(Device, ACorruptedReplyDiffersInOneByte) {
    DeviceOptions options = Quiet();
    options.faults.corrupt_reply_fraction = 1.0;
    ASSERT_TRUE(Start(options));
    const Bytes clean = Hex(VERSION_REPLY);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        host_->Write(Command(CMD_READ_VERSION));
        // Taken as a fixed number of raw bytes and not through Replies, since the damaged byte may
        // be one that marks where the frame begins or ends.
        const Bytes got = host_->Read(clean.size());
        ASSERT_EQ(got.size(), clean.size());
        int differing = 0;
        for (size_t k = 0; k < clean.size(); ++k)
            differing += got[k] != clean[k];
        EXPECT_EQ(differing, 1);
    }
    EXPECT_EQ(device_->GetCounters().replies_corrupted, 20u);
}

TEST_F(Device, ASplitReplyComesInTwoPiecesAndStillReads) {
    DeviceOptions options = Quiet();
    options.faults.split_reply_fraction = 1.0;
    // The pause is long so that the single read below finds just the first piece. With a short
    // one, both pieces could be waiting by then.
    options.faults.split_pause_ms = 300;
    ASSERT_TRUE(Start(options));
    host_->Write(Command(CMD_READ_VERSION));
    pollfd p{host_->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    uint8_t first[16];
    const ssize_t got = ::read(host_->fd(), first, sizeof first);
    EXPECT_GE(got, 1);
    EXPECT_LT(got, 8) << "the reply came whole";
    const Bytes rest = host_->Read(8 - static_cast<size_t>(got));
    // A failed read gives -1 and the checks above do not end the test, so max keeps the end of the
    // range from falling before its start.
    Bytes whole(first, first + std::max<ssize_t>(got, 0));
    whole.insert(whole.end(), rest.begin(), rest.end());
    EXPECT_EQ(ToHex(whole), VERSION_REPLY);
}

TEST_F(Device, NoiseAheadOfARepliesNeverHoldsAStartByte) {
    DeviceOptions options = Quiet();
    options.faults.noise_fraction = 1.0;
    options.faults.noise_max_bytes = 16;
    ASSERT_TRUE(Start(options));
    for (int i = 0; i < 20; ++i) {
        host_->Write(Command(CMD_READ_VERSION));
        EXPECT_EQ(host_->Replies(1), std::vector<std::string>{VERSION_REPLY});
    }
    size_t noise_records = 0;
    for (const LogRecord &record : device_->Log()) {
        if (record.note != "noise")
            continue;
        ++noise_records;
        EXPECT_GE(record.bytes.size(), 1u);
        EXPECT_LE(record.bytes.size(), 16u);
        // A start byte in the noise could make the host begin a frame too early and lose the real
        // reply behind it.
        EXPECT_EQ(std::count(record.bytes.begin(), record.bytes.end(), FRAME_START_1), 0);
    }
    EXPECT_EQ(noise_records, 20u);
}

TEST_F(Device, SilenceForAWhileThenAnswersAgain) {
    DeviceOptions options = Quiet();
    // The first frame is answered, and the silence starts after it and lasts 400 ms.
    options.faults.silent_after_frames = 1;
    options.faults.silent_for_ms = 400;
    ASSERT_TRUE(Start(options));
    host_->Write(Command(CMD_READ_VERSION));
    EXPECT_EQ(host_->Replies(1), std::vector<std::string>{VERSION_REPLY});
    // Asked again until it answers: the first requests fall into the silence.
    std::vector<std::string> replies;
    // Fifty tries of 100 ms make about 5 s, far more than the silence lasts, so a device that
    // never comes back fails the test without hanging it.
    for (int attempt = 0; attempt < 50 && replies.empty(); ++attempt) {
        host_->Write(Command(CMD_READ_VERSION));
        replies = host_->Replies(1, 100ms);
    }
    EXPECT_EQ(replies, std::vector<std::string>{VERSION_REPLY});
    const std::vector<ReceivedCommand> commands = device_->Commands();
    // One answered request, at least one ignored and the last one answered make three.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_FALSE(commands.front().ignored);
    EXPECT_TRUE(commands[1].ignored);
    EXPECT_FALSE(commands.back().ignored);
    // The time runs from the first ignored request, which arrives a little after the silence
    // began, so 300 ms is asked for and not the full 400.
    EXPECT_GE(commands.back().time_us - commands[1].time_us, 300000)
        << "answered again before the silence was over";
}

TEST_F(Device, SilenceForGood) {
    DeviceOptions options = Quiet();
    // silent_for_ms keeps its default, which gives a silence without end: of five requests, two
    // are answered and three ignored.
    options.faults.silent_after_frames = 2;
    ASSERT_TRUE(Start(options));
    for (int i = 0; i < 5; ++i)
        host_->Write(Command(CMD_READ_VERSION));
    EXPECT_EQ(host_->Replies(5, 1s).size(), 2u);
    // Ignored requests leave no reply to wait for, so the command count is what shows that all
    // five have arrived before the counter is read.
    ASSERT_TRUE(device_->WaitForCommandCount(5, 5s));
    EXPECT_EQ(device_->GetCounters().ignored_while_silent, 3u);
}

// The wire time a reply waits for is measured between the device's own log records: the
// frame's arrival and the reply's departure.
int64_t ReplyLatencyUs(const SimulatedDevice &device) {
    int64_t received = -1;
    // `received` follows the latest good frame, so the time is taken from the last one before the
    // first plain reply. Replies noted as split or corrupted do not match; with no match the
    // result is -1, which is below every bound checked.
    for (const LogRecord &record : device.Log()) {
        if (record.direction == Direction::Received && record.note == "good")
            received = record.time_us;
        if (record.direction == Direction::Sent && record.note == "reply" && received >= 0)
            return record.time_us - received;
    }
    return -1;
}

TEST_F(Device, DelaysAndPacesItsReplies) {
    static const uint8_t data[1024] = {};
    // Only lower bounds are checked, since a busy machine can make a reply later but not earlier.
    // Each case sets either the delay or the baud rate and leaves the other at 0, so the time has
    // one cause.
    const struct {
        const char *name;
        uint32_t delay_ms;
        uint32_t baud;
        Bytes frame;
        int64_t at_least_us;
    } cases[] = {
        {"a delay of 150 ms", 150, 0, Command(CMD_READ_VERSION), 150000},
        // 1033 bytes in and 7 out at 115200 baud, 10 bits a byte: 90.3 ms.
        {"a block at 115200 baud", 0, 115200, Block(0x20, data, sizeof data), 90000},
        // 8 bytes in and 8 out at 1200 baud: 133 ms.
        {"a version request at 1200 baud", 0, 1200, Command(CMD_READ_VERSION), 133000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceOptions options = Quiet();
        options.faults.reply_delay_ms = c.delay_ms;
        options.baud = c.baud;
        ASSERT_TRUE(Start(options));
        host_->Write(c.frame);
        EXPECT_EQ(host_->Replies(1).size(), 1u);
        EXPECT_GE(ReplyLatencyUs(*device_), c.at_least_us);
    }
}

TEST_F(Device, FaultsCanChangeWhileItRuns) {
    ASSERT_TRUE(Start());
    static const uint8_t data[1024] = {};
    host_->Write(Block(0x20, data, sizeof data));
    EXPECT_EQ(host_->Replies(1), std::vector<std::string>{BLOCK_ACK});
    FaultOptions faults;
    faults.drop_ack_fraction = 1.0;
    device_->SetFaults(faults);
    host_->Write(Block(0x21, data, sizeof data));
    host_->Write(Command(CMD_READ_VERSION));
    // Block 0x21 gets no acknowledgement under the new faults, so the version reply comes first.
    // Dropping acknowledgements leaves version replies alone.
    EXPECT_EQ(host_->Replies(1), std::vector<std::string>{VERSION_REPLY});
    device_->SetVersion(0, 7);
    host_->Write(Command(CMD_READ_VERSION));
    // The new values change the sum too: 06 + 90 + 00 + 07 = 9D.
    EXPECT_EQ(host_->Replies(1), std::vector<std::string>{"A5 5A 06 90 00 07 9D AA"});
}

// ---- Life cycle ---------------------------------------------------------------------------

std::string LinkTarget(const std::string &link) {
    // A link that is missing or cannot be read gives an empty string, so a comparison with a real
    // path fails and nothing is thrown.
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(link, ec);
    return ec ? std::string() : target.string();
}

TEST_F(Device, VanishesAndComesBackUnderTheSameComLink) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string link = dir.path() + "/ports/com7";
    SimulatedDevice device(Quiet());
    // The test has not made the ports folder, so linking has to create it as well as the link.
    ASSERT_TRUE(device.LinkAsCom(7, dir.path() + "/ports"));
    ASSERT_TRUE(device.Start());
    EXPECT_EQ(device.LinkedCom(), 7);
    const std::string first_path = device.SlavePath();
    EXPECT_EQ(LinkTarget(link), first_path);
    static const uint8_t data[1024] = {0x42};
    {
        // The inner scope closes this port after the hang-up, and the link is then opened afresh
        // once the device is back.
        HostPort host(link);
        ASSERT_TRUE(host.ok());
        host.Write(Block(0x20, data, sizeof data));
        EXPECT_EQ(host.Replies(1), std::vector<std::string>{BLOCK_ACK});

        device.Vanish();
        EXPECT_EQ(device.SlavePath(), "");
        EXPECT_FALSE(device.Running());
        // The host's port is hung up, as when a cable is pulled.
        pollfd p{host.fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        // poll reports a hang-up or an error even though only POLLIN was asked for.
        EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    }
    ASSERT_TRUE(device.Reappear());
    const std::string second_path = device.SlavePath();
    // Not compared with first_path, since the new line may be given the same name again. What
    // counts is that the link points to the present one.
    EXPECT_NE(second_path, "");
    EXPECT_EQ(LinkTarget(link), second_path);
    HostPort host(link);
    ASSERT_TRUE(host.ok());
    host.Write(Verify(1024));
    EXPECT_EQ(host.Replies(1).size(), 1u);
    EXPECT_EQ(device.Image(), std::vector<uint8_t>(data, data + 1024)) << "the memory carried over";
    // Still 1: the counter outlived the disappearance, and no block was sent again to fill the
    // memory.
    EXPECT_EQ(device.GetCounters().data_blocks, 1u);

    device.Stop();
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link outlived the device";
}

TEST_F(Device, StopsInTheMiddleOfAnUpgrade) {
    TempDir dir;
    const std::string link = dir.path() + "/com9";
    DeviceOptions options = Quiet();
    // Stop has to cut this wait short; if it sat it out, the test would hang for a minute.
    options.faults.reply_delay_ms = 60000; // an acknowledgement it will never get to send
    auto device = std::make_unique<SimulatedDevice>(options);
    ASSERT_TRUE(device->LinkAsCom(9, dir.path()));
    ASSERT_TRUE(device->Start());
    HostPort host(link);
    static const uint8_t data[1024] = {};
    host.Write(Block(0x20, data, sizeof data));
    // Without this wait the stop could come before the block was read, and no reply would be
    // pending.
    ASSERT_TRUE(device->WaitForCommand(CMD_DATA_BLOCK, 5s));
    host.Write(Hex("A5 5A 07 04 01 21 00")); // half a frame behind it
    device->Stop();
    EXPECT_FALSE(device->Running());
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    device->Stop(); // a second stop changes nothing
    device.reset();
    // A stopped device can start again.
    SimulatedDevice again(Quiet());
    ASSERT_TRUE(again.Start());
    // Start refuses a device that is already running by returning false.
    ASSERT_TRUE(again.Start() == false) << "started twice";
}

TEST_F(Device, WritesItsLogAsText) {
    ASSERT_TRUE(Start());
    host_->Write(Hex("00"));
    host_->Write(Command(CMD_READ_VERSION));
    EXPECT_EQ(host_->Replies(1).size(), 1u);
    TempDir dir;
    ASSERT_TRUE(device_->WriteLog(dir.path() + "/log.txt"));
    std::ifstream in(dir.path() + "/log.txt");
    std::vector<std::string> lines;
    // Cuts the first field off each line so that the rest can be compared as fixed text. A line
    // without a space stays whole, because npos + 1 is 0.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"rx 00 bad: stray bytes", "rx A5 5A 06 00 90 85 FD AA good",
                                        std::string("tx ") + VERSION_REPLY + " reply"}));
    const std::vector<LogRecord> log = device_->Log();
    // The stray byte gets a record of its own and is not joined to the frame that follows it; the
    // request and its reply make the other two.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_LE(log[0].time_us, log[1].time_us);
    EXPECT_LE(log[1].time_us, log[2].time_us);
}

TEST_F(Device, KeepsABoundedLogWhenAskedTo) {
    DeviceOptions options = Quiet();
    // Each round leaves two records, the request and the reply, so five rounds make ten and the
    // limit keeps those of rounds 4 and 5. The replies then sit at index 1 and 3, and byte 5 of
    // each is the version.
    options.max_log_records = 4;
    ASSERT_TRUE(Start(options));
    for (uint8_t version = 1; version <= 5; ++version) {
        device_->SetVersion(40, version);
        host_->Write(Command(CMD_READ_VERSION));
        ASSERT_EQ(host_->Replies(1).size(), 1u);
    }
    const std::vector<LogRecord> log = device_->Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log.back().bytes[5], 5) << "the newest record was dropped";
    EXPECT_EQ(log[1].bytes[5], 4);

    // Clearing the log also empties the list of received commands, so a test that needs either has
    // to read it first.
    device_->ClearLog();
    EXPECT_TRUE(device_->Log().empty());
    EXPECT_TRUE(device_->Commands().empty());
    EXPECT_EQ(device_->GetCounters().read_version, 5u) << "the counters are kept";
}

} // namespace

// One device's session with its own image and its own recording front end, on the heap (an
// image buffer is 256 KiB).
#pragma once

#include "operations/upgrade_session.h"
#include "protocol/crc16.h"
#include "tests/core/recording_listener.h"

#include <cstring>
#include <memory>

namespace core_test {

struct SessionUnderTest {
    FirmwareImage image;
    RecordingListener listener;
    UpgradeSession session{listener, image};

    // A recognisable image of that length in blocks of that size, seeded so that two
    // sessions hold different bytes; no byte is 0, so the zero fill stands out.
    void Load(uint32_t length, uint16_t block_size, uint8_t seed = 1) {
        image.Clear();
        for (uint32_t i = 0; i < length; ++i)
            image.bytes[i] = static_cast<uint8_t>(1 + (i * 7 + seed) % 255);
        image.length = length;
        image.block_size = block_size;
    }
    void Receive(const Bytes &bytes) { session.Feed(bytes.data(), bytes.size()); }
    void Tick(int count = 1) {
        for (int i = 0; i < count; ++i)
            session.Tick();
    }
    // The block out acknowledged, the next one sent on a tick and acknowledged too; returns
    // what followed the second acknowledgement.
    std::vector<Bytes> AckTwoBlocks() {
        Receive(Ack(CMD_DATA_BLOCK));
        Tick();
        listener.Take();
        Receive(Ack(CMD_DATA_BLOCK));
        return listener.Take();
    }
};

inline std::unique_ptr<SessionUnderTest> NewSession() {
    return std::make_unique<SessionUnderTest>();
}

} // namespace core_test

namespace core_test {

// The device's answer to the image check when it holds the session's whole image.
inline Bytes MatchingCrcReply(const SessionUnderTest &s) {
    return CrcReply(s.image.Crc());
}

// Everything the engine counts is the same in both.
inline bool SameProgress(const TransferProgress &a, const TransferProgress &b) {
    return a.phase == b.phase && a.block_index == b.block_index && a.block_count == b.block_count &&
           a.block_armed == b.block_armed && a.block_out == b.block_out &&
           a.sends_of_block == b.sends_of_block && a.retries_left == b.retries_left &&
           a.timeout_ticks == b.timeout_ticks && a.acks_this_run == b.acks_this_run &&
           a.waiting_late == b.waiting_late && a.ending_reported == b.ending_reported;
}

} // namespace core_test

// One device's session with its own image and its own recording front end, on the heap (an
// image buffer is 256 KiB).
#pragma once

#include "operations/upgrade_session.h"
#include "protocol/crc16.h"
#include "tests/core/recording_listener.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// What a front end sees of a session from now on, one line per event with the tick it came
// on (0: before the first): each frame sent, each text shown, each outcome reported after the
// first `outcomes_seen`. First the device stays silent for `silent_ticks` (the time-outs,
// re-sends and endings show), then it answers each frame at once as a device holding the whole
// image would (the blocks still to go, the check and the closing show).
inline std::vector<std::string> Future(SessionUnderTest &s, int silent_ticks, int answered_ticks,
                                       size_t outcomes_seen) {
    std::vector<std::string> lines;
    std::string shown = s.listener.Text();
    size_t outcomes = outcomes_seen;
    const auto note = [&](int tick, bool answer) {
        for (const Bytes &frame : s.listener.Take()) {
            lines.push_back(std::to_string(tick) + " frame " + std::to_string(Command(frame)) +
                            " " + std::to_string(BlockNumber(frame)) + " of " +
                            std::to_string(frame.size()));
            if (!answer)
                continue;
            if (Command(frame) == CMD_DATA_BLOCK || Command(frame) == CMD_UPGRADE_VERSION)
                s.Receive(Ack(Command(frame)));
            else if (Command(frame) == CMD_VERIFY)
                s.Receive(MatchingCrcReply(s));
        }
        if (s.listener.Text() != shown) {
            shown = s.listener.Text();
            lines.push_back(std::to_string(tick) + " shows " + shown);
        }
        for (; outcomes < s.listener.outcomes.size(); ++outcomes)
            lines.push_back(
                std::to_string(tick) + " ends " +
                std::to_string(static_cast<int>(s.listener.outcomes[outcomes].outcome)));
    };
    note(0, silent_ticks == 0);
    for (int tick = 1; tick <= silent_ticks + answered_ticks; ++tick) {
        s.Tick();
        // Answers come in the same tick, so several rounds of them may.
        for (int round = 0; round < 4; ++round)
            note(tick, tick > silent_ticks);
    }
    return lines;
}

// Whether `reply` changes nothing a session will do: one brought to a moment by `reach` and
// given the reply sends, shows and reports from then on just what one brought there without it
// does, with a silent device and with an answering one.
template <typename Reach>
::testing::AssertionResult ChangesNothingAhead(Reach reach, const Bytes &reply) {
    for (const int silent : {1300, 0}) {
        auto given = NewSession();
        auto twin = NewSession();
        reach(*given);
        reach(*twin);
        // What was sent before the reply is behind both; what it makes the session send at
        // once is ahead of the one given it.
        given->listener.Take();
        twin->listener.Take();
        const size_t outcomes = twin->listener.outcomes.size();
        given->Receive(reply);
        const std::vector<std::string> with = Future(*given, silent, 50, outcomes);
        const std::vector<std::string> without = Future(*twin, silent, 50, outcomes);
        if (with != without) {
            auto failure = ::testing::AssertionFailure();
            failure << "after " << silent << " silent ticks, with the reply:";
            for (const std::string &line : with)
                failure << "\n  " << line;
            failure << "\nwithout it:";
            for (const std::string &line : without)
                failure << "\n  " << line;
            return failure;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace core_test

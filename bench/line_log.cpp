/*
 * Turns the device's text log into events, then works out in one forward pass where an upgrade's
 * time went. ReadLineLog parses each line into a LineEvent, and AnalyseUpgrade sorts those events
 * with the small predicates above it, which look at fixed byte positions in a frame. The pass
 * relies on the events being in time order, since each figure is measured from the command or
 * reply last seen. Percentile then summarises lists such as the waits between blocks.
 */
#include "bench/line_log.h"

#include "protocol/frames.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace qz_bench {

namespace {

bool IsHexByte(const std::string &token) {
    // isxdigit is undefined for a negative char, hence the casts.
    return token.size() == 2 && std::isxdigit(static_cast<unsigned char>(token[0])) &&
           std::isxdigit(static_cast<unsigned char>(token[1]));
}

// The closing acknowledgement carries the same reply code, so byte 4, the command being answered,
// tells the two apart.
bool IsBlockAck(const LineEvent &e) {
    return !e.from_host && e.bytes.size() > 4 && e.bytes[3] == RPL_BLOCK_ACK &&
           e.bytes[4] == CMD_DATA_BLOCK;
}

bool IsCommand(const LineEvent &e, uint8_t code) {
    return e.from_host && e.note == "good" && e.bytes.size() > 4 && e.bytes[4] == code;
}

bool IsClosingAck(const LineEvent &e) {
    return !e.from_host && e.bytes.size() > 4 && e.bytes[3] == RPL_BLOCK_ACK &&
           e.bytes[4] == CMD_UPGRADE_VERSION;
}

bool IsImageCrc(const LineEvent &e) {
    return !e.from_host && e.bytes.size() > 3 && e.bytes[3] == RPL_VERIFY;
}

} // namespace

bool ReadLineLog(const std::string &path, std::vector<LineEvent> *events, std::string *error) {
    std::ifstream file(path);
    if (!file) {
        *error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        std::istringstream in(line);
        LineEvent event;
        std::string direction, token;
        // A blank line fails here too; events parsed before the bad line stay in *events.
        if (!(in >> event.time_us >> direction) || (direction != "rx" && direction != "tx")) {
            *error = path + ":" + std::to_string(number) + ": not a line of the device's log";
            return false;
        }
        event.from_host = direction == "rx";
        while (in >> token) {
            // Once a note has begun, the rest of the line belongs to it, so a later word such as
            // "ad" is not taken for a byte.
            if (!event.note.empty() || !IsHexByte(token)) {
                event.note += (event.note.empty() ? "" : " ") + token;
                continue;
            }
            event.bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
        }
        events->push_back(std::move(event));
    }
    return true;
}

double WireTimeUs(uint64_t bytes, uint32_t baud) {
    return static_cast<double>(bytes) * 10.0 * 1e6 / baud;
}

UpgradeTiming AnalyseUpgrade(const std::vector<LineEvent> &events, int64_t start_us,
                             uint32_t baud) {
    UpgradeTiming t;
    std::set<uint8_t> numbers;
    uint64_t block_frame_bytes = 0;
    int64_t last_ack_us = -1;
    // The command last received (its first byte, its size) and the reply last sent.
    int64_t command_us = -1, reply_us = -1;
    size_t command_bytes = 0;
    const auto wire = [baud](size_t bytes) { return static_cast<int64_t>(WireTimeUs(bytes, baud)); };
    // A reply is stamped at its last byte and a command at its first, so the span between holds
    // both frames' wire time. At 115200 baud a 7-byte reply accounts for 607 us of it.
    const auto device_turnaround = [&](const LineEvent &reply) {
        return reply.time_us - command_us - wire(command_bytes) - wire(reply.bytes.size());
    };
    for (const LineEvent &e : events) {
        if (e.time_us < start_us)
            continue;
        if (e.from_host && e.note == "good" && t.start_to_first_frame_us == 0)
            t.start_to_first_frame_us = e.time_us - start_us;
        if (IsCommand(e, CMD_DATA_BLOCK)) {
            if (numbers.insert(e.bytes[5]).second)
                block_frame_bytes = e.bytes.size();
            else
                ++t.resent_blocks;
            if (last_ack_us >= 0)
                t.ack_to_block_ms.push_back((e.time_us - last_ack_us) / 1000.0);
            // Each acknowledgement gives at most one sample: a block sent again with no new
            // acknowledgement before it adds none, nor does the first block.
            last_ack_us = -1;
        } else if (IsBlockAck(e)) {
            last_ack_us = e.time_us;
            t.device_block_turnaround_us += device_turnaround(e);
        } else if (IsCommand(e, CMD_VERIFY)) {
            t.tool_to_image_check_us = e.time_us - reply_us;
        } else if (IsImageCrc(e)) {
            t.device_image_check_us = device_turnaround(e);
        } else if (IsCommand(e, CMD_UPGRADE_VERSION)) {
            t.tool_to_closing_us = e.time_us - reply_us;
        } else if (IsClosingAck(e)) {
            t.device_closing_us = device_turnaround(e);
        } else if (IsCommand(e, CMD_RUN)) {
            t.tool_to_run_us = e.time_us - reply_us;
            t.complete = true;
            t.end_us = e.time_us + wire(e.bytes.size());
            break;
        }
        // Updated only after the branches above, which need the previous command and reply, not
        // this event.
        if (e.from_host) {
            command_us = e.time_us;
            command_bytes = e.bytes.size();
        } else {
            reply_us = e.time_us;
        }
    }
    t.blocks = static_cast<int>(numbers.size());
    const uint64_t ack = 7; // A5 5A 05 FA code sum AA
    t.needed_bytes = t.blocks * (block_frame_bytes + ack) + SHORT_COMMAND_FRAME_SIZE + ack +
                     SHORT_COMMAND_FRAME_SIZE;
    return t;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // With 10 values, p = 50 gives rank 5 (index 4) and p = 99 gives rank 10 (index 9); p = 0
    // gives rank 0, which the clamp raises to 1.
    const size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * values.size()));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

} // namespace qz_bench

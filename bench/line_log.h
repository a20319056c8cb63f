// Reading the simulated device's line log ("<time_us> <rx|tx> <hex bytes> <note>" a line) and
// what the benchmark takes from it: the bytes an upgrade had to put on the line, when it was
// over, and how long each block waited after the previous block's acknowledgement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz_bench {

struct LineEvent {
    int64_t time_us = 0;    // steady clock; rx: first byte came, tx: last byte left
    bool from_host = false; // rx: the tool sent it
    std::vector<uint8_t> bytes;
    std::string note;
};

// False (and *error set) when the file cannot be read or a line is not of the log's form.
bool ReadLineLog(const std::string &path, std::vector<LineEvent> *events, std::string *error);

struct UpgradeTiming {
    bool complete = false;     // the device received CMD_RUN
    int blocks = 0;            // distinct blocks received
    int resent_blocks = 0;     // block frames beyond the first of each number
    uint64_t needed_bytes = 0; // every block once, its acknowledgement, the closing exchange
    int64_t end_us = 0;        // CMD_RUN's last byte has crossed the line
    // Acknowledgement's last byte to the next block's first byte, in milliseconds.
    std::vector<double> ack_to_block_ms;
    // Where the time beyond the wire went, in microseconds: the program's start to the first
    // frame's first byte; the device's own turnaround over all blocks (a block's first byte to
    // its acknowledgement's last, less both frames' wire time); and around the last block,
    // the tool's turnaround (a reply's last byte to the next command's first) and the
    // device's (a command's first byte to its reply's last, less the wire time), step by step.
    int64_t start_to_first_frame_us = 0;
    int64_t device_block_turnaround_us = 0;
    int64_t tool_to_image_check_us = 0, device_image_check_us = 0;
    int64_t tool_to_closing_us = 0, device_closing_us = 0;
    int64_t tool_to_run_us = 0;
};

// Looks at the events from start_us on; the device paced its line at baud.
UpgradeTiming AnalyseUpgrade(const std::vector<LineEvent> &events, int64_t start_us, uint32_t baud);

// Wire time of so many bytes at 10 bits a byte, in microseconds.
double WireTimeUs(uint64_t bytes, uint32_t baud);

// The p-th percentile (0..100) by nearest rank; 0 for no values.
double Percentile(std::vector<double> values, double p);

} // namespace qz_bench

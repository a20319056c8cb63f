// What one upgrade of the soak meets: the line's rate, the model (and so the block size),
// the image's length and bytes' seed, and the device's faults, all drawn from one seeded
// generator so that a soak repeats with its seed.
#pragma once

#include "tools/devsim/simulated_device.h"

#include <cstdint>
#include <random>
#include <string>

namespace soak {

struct UpgradePlan {
    uint32_t baud = 115200;
    int model_row = 8; // a row of the window's model list
    uint16_t block_size = 1024;
    uint32_t image_length = 1;
    uint64_t image_seed = 1;
    devsim::FaultOptions faults;
    // Which kinds of fault this upgrade meets (several may at once).
    bool lost_acks = false;
    bool late_acks = false;
    bool corrupted_replies = false;
    bool split_replies = false;
    bool noise = false;
    bool silence = false;
};

UpgradePlan DrawPlan(std::mt19937_64 &random);
// One line: rate, blocks, faults.
std::string Describe(const UpgradePlan &plan);

} // namespace soak

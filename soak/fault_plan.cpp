#include "soak/fault_plan.h"

#include <algorithm>
#include <cstdio>

namespace soak {

namespace {

// From the slowest rate a bench still uses to the fastest a USB adapter offers.
constexpr uint32_t kRates[] = {4800,  9600,   14400,  19200,  38400, 56000,
                               57600, 115200, 230400, 460800, 921600};

struct ModelRow {
    int row;
    uint16_t block_size;
};
constexpr ModelRow kModels[] = {{8, 1024} /* QZ-Kite */, {4, 2048} /* QZ-Egret */};

// An image takes at most this many seconds of wire time, so the slow rates stay short.
constexpr uint32_t kMaxWireSeconds = 5;
constexpr uint32_t kMaxBlocks = 16;
constexpr uint32_t kSlowDeviceBlocks = 4;
// How often each kind of fault is switched on for an upgrade.
constexpr double kFaultChance = 0.35;

double Between(std::mt19937_64 &random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

uint32_t Between(std::mt19937_64 &random, uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(random);
}

bool Chance(std::mt19937_64 &random, double p) {
    return std::bernoulli_distribution(p)(random);
}

} // namespace

UpgradePlan DrawPlan(std::mt19937_64 &random) {
    UpgradePlan plan;
    plan.baud = kRates[Between(random, 0u, static_cast<uint32_t>(std::size(kRates) - 1))];
    const ModelRow model = kModels[Between(random, 0u, 1u)];
    plan.model_row = model.row;
    plan.block_size = model.block_size;
    const uint32_t by_wire = plan.baud / 10 * kMaxWireSeconds;
    const uint32_t limit = std::clamp<uint32_t>(by_wire, 1, kMaxBlocks * plan.block_size);
    plan.image_length = Between(random, 1u, limit);
    plan.image_seed = random();

    devsim::FaultOptions &f = plan.faults;
    f.seed = random();
    if ((plan.lost_acks = Chance(random, kFaultChance)))
        f.drop_ack_fraction = Between(random, 0.05, 0.3);
    if ((plan.late_acks = Chance(random, kFaultChance))) {
        if (Chance(random, 0.5)) {
            // Some beyond the tool's 2 s time-out, so a block goes out again and both of its
            // acknowledgements come back.
            f.reply_delay_ms = Between(random, 0u, 300u);
            f.reply_jitter_ms = Between(random, 500u, 2800u);
        } else {
            // A slow device (erasing flash, say): every answer comes after the time-out, so
            // every block goes out twice. Few blocks, or the upgrade takes minutes.
            f.reply_delay_ms = Between(random, 2100u, 3000u);
            f.reply_jitter_ms = Between(random, 0u, 300u);
            plan.image_length =
                std::min<uint32_t>(plan.image_length, kSlowDeviceBlocks * plan.block_size);
        }
    }
    const uint32_t blocks = (plan.image_length + plan.block_size - 1) / plan.block_size;
    if ((plan.corrupted_replies = Chance(random, kFaultChance)))
        f.corrupt_reply_fraction = Between(random, 0.05, 0.3);
    if ((plan.split_replies = Chance(random, kFaultChance))) {
        f.split_reply_fraction = Between(random, 0.2, 0.9);
        f.split_pause_ms = Between(random, 1u, 60u);
    }
    if ((plan.noise = Chance(random, kFaultChance))) {
        f.noise_fraction = Between(random, 0.2, 0.9);
        f.noise_max_bytes = Between(random, 1u, 16u);
    }
    if ((plan.silence = Chance(random, kFaultChance))) {
        // Anywhere in the upgrade, for up to 8 s: within the 12 s a block is tried for.
        f.silent_after_frames = Between(random, 1u, 2 * blocks + 2);
        f.silent_for_ms = Between(random, 300u, 8000u);
    }
    return plan;
}

std::string Describe(const UpgradePlan &plan) {
    char line[512];
    const uint32_t blocks = (plan.image_length + plan.block_size - 1) / plan.block_size;
    int at = std::snprintf(line, sizeof line, "%u baud, %u bytes in %u x %u;", plan.baud,
                           plan.image_length, blocks, plan.block_size);
    const devsim::FaultOptions &f = plan.faults;
    const auto add = [&](const char *format, auto... values) {
        if (at >= 0 && static_cast<size_t>(at) < sizeof line)
            at += std::snprintf(line + at, sizeof line - at, format, values...);
    };
    if (plan.lost_acks)
        add(" lost acks %.2f", f.drop_ack_fraction);
    if (plan.late_acks)
        add(" late acks %u+%u ms", f.reply_delay_ms, f.reply_jitter_ms);
    if (plan.corrupted_replies)
        add(" corrupted %.2f", f.corrupt_reply_fraction);
    if (plan.split_replies)
        add(" split %.2f/%u ms", f.split_reply_fraction, f.split_pause_ms);
    if (plan.noise)
        add(" noise %.2f/%u bytes", f.noise_fraction, f.noise_max_bytes);
    if (plan.silence)
        add(" silent after %u frames for %u ms", f.silent_after_frames, f.silent_for_ms);
    if (!(plan.lost_acks || plan.late_acks || plan.corrupted_replies || plan.split_replies ||
          plan.noise || plan.silence))
        add(" no faults");
    return line;
}

} // namespace soak

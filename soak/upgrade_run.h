// One upgrade of the soak, as a user runs it on the bench: a freshly powered device on the
// port, the port opened at the plan's rate, the file chosen, the upgrade started; then the
// line is watched until nothing more happens, and the outcome judged against the device's
// memory.
#pragma once

#include "soak/fault_plan.h"
#include "tools/demo/window_driver.h"

#include <cstdint>
#include <string>

namespace soak {

enum class Verdict {
    Success,       // the success text was shown and the device holds exactly the file
    HonestFailure, // the success text was not shown
    FalseSuccess,  // the success text was shown, but the device does not hold the file
    NotRun,        // the bench could not be set up: nothing was judged
};

struct UpgradeOutcome {
    Verdict verdict = Verdict::NotRun;
    std::string detail;
    devsim::Counters counters;
    // Acknowledgements that left the device after the tool's block time-out had run out.
    uint32_t late_acks = 0;
    double seconds = 0;
};

// The device is linked as COM<com>; the image file is written into `folder`. Unless
// `log_path` is empty, the device's line log is written there when the upgrade did not
// succeed.
UpgradeOutcome RunUpgrade(qz_demo::WindowDriver &driver, const UpgradePlan &plan, int com,
                          const std::string &folder, const std::string &log_path = "");

} // namespace soak

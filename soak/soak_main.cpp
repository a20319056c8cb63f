// qz-soak: many upgrades in a row through the real window (offscreen) against the simulated
// device, each meeting seeded random faults of the line and the bench: lost and late
// acknowledgements, corrupted and split replies, noise between frames, a device silent for a
// while, rates from 4800 to 921600 baud. Every upgrade is judged: either the device holds
// exactly the file (its zero fill included) and the success text was shown, or the success
// text was not shown. Anything else is a false success, and the exit status is 1.
//
//   qz-soak [--upgrades N] [--seed S] [--com N] [--only K] [--log-dir DIR] [--verbose]
#include "tools/demo/private_port_folder.h"
#include "soak/fault_plan.h"
#include "soak/upgrade_run.h"

#include "platform/win32/posix/linux_extras.h"
#include "tools/demo/window_driver.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <pty.h>
#include <string>
#include <unistd.h>

namespace {

// Goes to stdout with exit status 0 for --help, and to stderr with status 2 for any other argument
// the parser refuses.
const char USAGE[] =
    "Usage: qz-soak [--upgrades N] [--seed S] [--com N] [--only K] [--log-dir DIR] [--verbose]\n"
    "Runs N upgrades (default 200) of the simulated device through the real window, each\n"
    "with seeded random faults (seed S, default 1), and prints what was injected and how\n"
    "each upgrade ended. --only K runs upgrade K of the seed's series alone, to replay it;\n"
    "--log-dir writes the device's line log of every upgrade that did not succeed.\n"
    "Exit status 1 when any upgrade reported a success that the device's\n"
    "memory does not bear out, 2 on a usage or set-up error.\n";

// Sums over the whole soak. Count adds one outcome at a time and PrintTally reads the result. Each
// upgrade lands in one of the four verdict counters, so successes, honest_failures,
// false_successes and not_run add up to upgrades.
struct Tally {
    uint32_t upgrades = 0;
    uint32_t successes = 0;
    uint32_t honest_failures = 0;
    uint32_t false_successes = 0;
    uint32_t holes_caught = 0; // honest failures where the image check found the image wrong
    uint32_t not_run = 0;
    uint64_t lost_acks = 0;
    uint64_t late_acks = 0;
    uint64_t corrupted_replies = 0;
    uint64_t split_replies = 0;
    uint64_t noise_bursts = 0;
    // Counts upgrades in which the device ignored at least one frame, while the next field counts
    // the ignored frames themselves: one upgrade with 5 ignored frames adds 1 here and 5 there.
    uint32_t silences = 0;
    uint64_t ignored_while_silent = 0;
    uint64_t blocks_stored = 0;
    double seconds = 0;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> by_rate; // rate -> (upgrades, successes)
};

// The port list is filled once, when the window opens: a pseudo-terminal stands in for the
// device under the COM name until then, and each upgrade's device takes the name over.
class PortPlaceholder {
public:
    // ok_ becomes true only at the very end, so a failed openpty leaves the object not ok and both
    // descriptors at -1.
    explicit PortPlaceholder(int com) {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            return;
        std::error_code ec;
        const std::filesystem::path folder = win32_linux::PortDirectory();
        std::filesystem::create_directories(folder, ec);
        // Fails when the name already exists. The same ec serves both calls and is reset by this
        // one, so ok_ depends on the link alone; a folder that could not be made shows up here
        // too, as there is nowhere to put the link.
        std::filesystem::create_symlink(name, folder / ("com" + std::to_string(com)), ec);
        ok_ = !ec;
    }
    // Closes the two ends only; the link is not removed here.
    ~PortPlaceholder() {
        if (master_ >= 0)
            close(master_);
        if (slave_ >= 0)
            close(slave_);
    }
    bool ok() const { return ok_; }

private:
    // -1 marks an end that was never opened, which the destructor must not pass to close().
    int master_ = -1;
    int slave_ = -1;
    bool ok_ = false;
};

// The longest name has 14 characters, which is the column width main prints it in; a longer one
// would push the rest of that line out of step.
const char *VerdictName(soak::Verdict verdict) {
    switch (verdict) {
    case soak::Verdict::Success:
        return "success";
    case soak::Verdict::HonestFailure:
        return "honest failure";
    case soak::Verdict::FalseSuccess:
        return "FALSE SUCCESS";
    case soak::Verdict::NotRun:
        return "not run";
    }
    return "?";
}

void Count(Tally &tally, const soak::UpgradePlan &plan, const soak::UpgradeOutcome &outcome) {
    ++tally.upgrades;
    // The first upgrade at a rate creates its pair as (0, 0), so rates need no registering
    // beforehand.
    auto &rate = tally.by_rate[plan.baud];
    ++rate.first;
    switch (outcome.verdict) {
    case soak::Verdict::Success:
        ++tally.successes;
        ++rate.second;
        break;
    case soak::Verdict::HonestFailure:
        ++tally.honest_failures;
        // Recognised by the wording EndingDetail in upgrade_run.cpp gives a mismatched CRC.
        // Rewording that text without this one leaves holes_caught at 0 with no other sign.
        if (outcome.detail.find("did not match") != std::string::npos)
            ++tally.holes_caught;
        break;
    case soak::Verdict::FalseSuccess:
        ++tally.false_successes;
        break;
    case soak::Verdict::NotRun:
        ++tally.not_run;
        break;
    }
    const devsim::Counters &c = outcome.counters;
    tally.lost_acks += c.acks_dropped;
    // Comes from the outcome and not from the device's counters, because RunUpgrade works lateness
    // out afterwards from the times in the device's log.
    tally.late_acks += outcome.late_acks;
    tally.corrupted_replies += c.replies_corrupted;
    tally.split_replies += c.replies_split;
    tally.noise_bursts += c.noise_bursts;
    tally.silences += c.ignored_while_silent > 0 ? 1 : 0;
    tally.ignored_while_silent += c.ignored_while_silent;
    tally.blocks_stored += c.data_blocks;
    tally.seconds += outcome.seconds;
}

// The 64-bit counts are cast because uint64_t is unsigned long on some platforms and unsigned long
// long on others, while %llu takes only the latter.
void PrintTally(const Tally &t, uint64_t seed) {
    std::printf("\nqz-soak: seed %llu, %u upgrades in %.0f s of upgrading\n",
                static_cast<unsigned long long>(seed), t.upgrades, t.seconds);
    std::printf("faults injected:\n");
    std::printf("  lost acknowledgements                 %8llu\n",
                static_cast<unsigned long long>(t.lost_acks));
    std::printf("  late acknowledgements (after 2.01 s)  %8llu\n",
                static_cast<unsigned long long>(t.late_acks));
    std::printf("  corrupted replies                     %8llu\n",
                static_cast<unsigned long long>(t.corrupted_replies));
    std::printf("  split replies                         %8llu\n",
                static_cast<unsigned long long>(t.split_replies));
    std::printf("  noise bursts between frames           %8llu\n",
                static_cast<unsigned long long>(t.noise_bursts));
    std::printf("  silent device (frames ignored)        %8u (%llu)\n", t.silences,
                static_cast<unsigned long long>(t.ignored_while_silent));
    std::printf("blocks stored by the device             %8llu\n",
                static_cast<unsigned long long>(t.blocks_stored));
    std::printf("upgrades by rate (successes):\n");
    // The map is ordered by its key, so the rates print from slowest to fastest.
    for (const auto &[rate, counts] : t.by_rate)
        std::printf("  %7u baud  %4u (%u)\n", rate, counts.first, counts.second);
    std::printf("outcomes:\n");
    std::printf("  upgrades                              %8u\n", t.upgrades);
    std::printf("  successes                             %8u\n", t.successes);
    std::printf("  honest failures                       %8u\n", t.honest_failures);
    std::printf("    of which the image check refused    %8u\n", t.holes_caught);
    std::printf("  false successes                       %8u\n", t.false_successes);
    if (t.not_run)
        std::printf("  not run (bench set-up failed)         %8u\n", t.not_run);
}

// Accepts the text only if strtoull consumed at least one digit and stopped at the terminator:
// "200" passes, "200x" stops at the x and is refused, and "" consumes nothing and is refused.
bool ParseNumber(const char *text, unsigned long long *value) {
    char *end = nullptr;
    *value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

} // namespace

int main(int argc, char **argv) {
    // only == 0 stands for "no --only given", which is why the parser refuses 0 as a value for
    // that flag.
    unsigned long long upgrades = 200, seed = 1, com = 77, only = 0;
    std::string log_dir;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // A flag that needs a value but comes last matches none of the branches below and ends in
        // the usage error, so argv[++i] stays within the arguments.
        const bool has_value = i + 1 < argc;
        bool ok = true;
        if (flag == "--upgrades" && has_value)
            ok = ParseNumber(argv[++i], &upgrades) && upgrades > 0;
        else if (flag == "--seed" && has_value)
            ok = ParseNumber(argv[++i], &seed);
        else if (flag == "--com" && has_value)
            ok = ParseNumber(argv[++i], &com) && com >= 1 && com <= 256;
        else if (flag == "--only" && has_value)
            ok = ParseNumber(argv[++i], &only) && only > 0;
        else if (flag == "--log-dir" && has_value)
            log_dir = argv[++i];
        else if (flag == "--verbose")
            verbose = true;
        else
            ok = false;
        // --help has no branch of its own: it arrives here as an unknown flag and is told apart
        // only by stream and exit status.
        if (!ok) {
            std::fputs(USAGE, flag == "--help" ? stdout : stderr);
            return flag == "--help" ? 0 : 2;
        }
    }

    // Must come before QApplication, which picks its platform plugin when constructed. The last
    // argument 0 keeps a value already in the environment, so a soak can be watched on a real
    // display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    PrivatePortFolder folder("qz-soak");
    // Must exist before driver.Create(), since the window reads the port list only on opening.
    // Being declared after the folder, it is also destroyed before it.
    PortPlaceholder placeholder(static_cast<int>(com));
    if (!folder.ok() || !placeholder.ok()) {
        std::fprintf(stderr, "qz-soak: cannot set up a private port folder\n");
        return 2;
    }
    qz_demo::WindowDriver driver;
    if (!driver.Create()) {
        std::fprintf(stderr, "qz-soak: the main window could not be created\n");
        return 2;
    }

    // One generator feeds all the plans in turn, so plan n depends on the seed and on every draw
    // made before it.
    std::mt19937_64 random(seed);
    Tally tally;
    // --only sets the end of the loop by itself: --only 250 runs up to 250 although --upgrades
    // defaults to 200.
    const unsigned long long last = only ? only : upgrades;
    for (unsigned long long n = 1; n <= last; ++n) {
        const soak::UpgradePlan plan = soak::DrawPlan(random);
        if (only && n != only)
            continue; // drawn all the same, so upgrade K meets the faults it met in the series
        // An empty path tells RunUpgrade to write no log. With a folder given, upgrade 12 gets
        // upgrade-12.log, numbered as --only expects it.
        const std::string log_path =
            log_dir.empty() ? "" : log_dir + "/upgrade-" + std::to_string(n) + ".log";
        const soak::UpgradeOutcome outcome =
            soak::RunUpgrade(driver, plan, static_cast<int>(com), folder.root(), log_path);
        Count(tally, plan, outcome);
        // False successes and upgrades that could not run are printed even without --verbose, with
        // the plan and number needed to replay them.
        const bool notable = outcome.verdict == soak::Verdict::FalseSuccess ||
                             outcome.verdict == soak::Verdict::NotRun;
        if (verbose || notable) {
            std::printf("%4llu %-14s %5.1f s  %s%s%s\n", n, VerdictName(outcome.verdict),
                        outcome.seconds, soak::Describe(plan).c_str(),
                        outcome.detail.empty() ? "" : " -- ", outcome.detail.c_str());
            // Shows the line at once when stdout is a pipe or a file, where it would otherwise
            // wait in the buffer during a long soak.
            std::fflush(stdout);
        }
    }
    PrintTally(tally, seed);
    // Checked first, so a false success gives status 1 even when other upgrades could not run.
    if (tally.false_successes > 0)
        return 1;
    return tally.not_run > 0 ? 2 : 0;
}

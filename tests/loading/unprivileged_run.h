// Root opens any file and any device whatever its permissions say, so a check of what a
// user without permission sees runs the current test again in a child process as the user
// "nobody". The child must call ConfirmUnprivilegedCheck() once it has made its checks, so
// that a child that ran nothing is not taken for a pass.
#pragma once

#include <string>

namespace loading_test {

struct UnprivilegedRun {
    bool available; // false: the child could not become "nobody" or start
    bool passed;
    std::string detail;
};

bool RunningAsRoot();
// Runs the current test as "nobody" and waits for it.
UnprivilegedRun RunCurrentTestUnprivileged();
void ConfirmUnprivilegedCheck();

} // namespace loading_test

// At the head of such a test: as root, runs the test again as "nobody", judges the test by
// that run and returns; otherwise goes on with the test's own checks.
#define RUN_AS_NOBODY_WHEN_ROOT()                                                              \
    do {                                                                                       \
        if (loading_test::RunningAsRoot()) {                                                   \
            const loading_test::UnprivilegedRun run = loading_test::RunCurrentTestUnprivileged(); \
            if (!run.available)                                                                \
                GTEST_SKIP() << run.detail;                                                    \
            EXPECT_TRUE(run.passed) << run.detail;                                             \
            return;                                                                            \
        }                                                                                      \
    } while (false)

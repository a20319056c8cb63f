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

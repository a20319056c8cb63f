// Runs another program the way a user would, without a shell: for the tests that let the
// system's own tools (objcopy, srec_cat) write or judge a file.
#pragma once

#include <string>
#include <vector>

namespace qz_test {

// Runs words[0] (found on PATH) with the rest as its arguments and waits for it: its exit
// status, -1 when it could not run or did not exit by itself.
int RunProgram(const std::vector<std::string> &words);

// The words as one line, for a failure's message.
std::string CommandText(const std::vector<std::string> &words);

} // namespace qz_test

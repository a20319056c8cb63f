// The running program's folder on Linux: the kernel names the program's file.
#include "platform/skin/skin_path.h"

#include <system_error>

namespace fs = std::filesystem;

fs::path RunningProgramDir() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program.parent_path();
}

#include "platform/skin/skin_path.h"

#include <system_error>

// The installed data folder relative to the installed program's folder ("../share/<name>"),
// given by the build from its install directories.
#ifndef QZ_DATA_DIR_FROM_PROGRAM
#error "QZ_DATA_DIR_FROM_PROGRAM must name the data folder relative to the program's folder"
#endif

namespace fs = std::filesystem;

namespace {

const fs::path SkinFileInFolder = fs::path("Skins") / "KromoBlue.smf";

bool IsFile(const fs::path &path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

} // namespace

fs::path FindSkinFile(const fs::path &working_dir, const fs::path &program_dir) {
    const fs::path candidates[] = {
        working_dir / SkinFileInFolder,
        (program_dir / QZ_DATA_DIR_FROM_PROGRAM / SkinFileInFolder).lexically_normal(),
        program_dir / SkinFileInFolder,
    };
    for (const fs::path &candidate : candidates)
        if (IsFile(candidate))
            return candidate;
    return {};
}

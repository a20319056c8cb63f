// Where the program finds its skin file. The working directory comes first, as it always
// has; then the installed data folder, found from the program's own location so that an
// install moved by its prefix still finds it; then a Skins folder beside the program, where
// Windows users keep it.
#pragma once

#include <filesystem>

// Returns the first skin file that exists as a file, looked for in
//   <working_dir>/Skins/KromoBlue.smf
//   <program_dir>/<the installed data folder as seen from the program>/Skins/KromoBlue.smf
//   <program_dir>/Skins/KromoBlue.smf
// or an empty path when there is none.
std::filesystem::path FindSkinFile(const std::filesystem::path &working_dir,
                                   const std::filesystem::path &program_dir);

// The folder that holds the running program's file; empty if the system cannot tell.
std::filesystem::path RunningProgramDir();

// A station's options from a file (`qz-flash station --config FILE`), as a service starts it:
// every option of `station` under its long name (`port = ["COM7", "COM8"]`, `model`, `baud`,
// ...; the image as `file`), read as TOML (config_file.h), each value handed to the option as
// the command line would give it, the command line overriding the file. Each entry is also
// read alone, to name the line of one the station would refuse.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

// Gives `station` the option --config FILE, whose entries CLI11 hands to the station's options
// once the command line is read; *path is the file named ("" for none).
void AddConfigOption(CLI::App &app, CLI::App *station, std::string *path);

// Makes `app` read, in place of the file's entries, the one entry `entry` (its text as the file
// holds it), so that an entry can be checked alone.
void ReadOnlyEntry(CLI::App &app, const std::string &entry);

// The file's entries one at a time, each handed to `check` (which returns "" or why the
// station would refuse it). "" when every entry passes; otherwise the first fault, named with
// the file and its line: a file that cannot be read, a section, a key given twice, an entry
// that `check` refuses.
std::string FirstWrongEntry(const std::string &path,
                            const std::function<std::string(const std::string &entry)> &check);

// The keys a station's config file may hold: its options' long names, its image as `file`.
std::string ConfigKeys(const CLI::App &station);

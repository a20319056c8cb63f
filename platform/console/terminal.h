// Where the tool's text meets the system: the terminal people read (a console on Windows),
// the command line's words and the names of files. Texts are UTF-8 everywhere in the tool;
// on Windows they cross into UTF-16 here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Called once at the start: redirected output is written as the tool's bytes, unchanged, and
// an output nobody reads any more (a closed pipe) fails its writes instead of ending the run.
void PrepareStandardStreams();
// A terminal that takes the cursor codes of the in-place progress lines.
bool IsTerminal(std::FILE *stream);
// The terminal's width in columns; 0 when unknown.
size_t TerminalColumns(std::FILE *stream);
// UTF-8 text to a terminal, a file or a pipe; dropped when the output fails (EPIPE, EIO).
void WriteText(std::FILE *stream, const std::string &text);
// The command line's words in UTF-8; on Windows "/?" is taken as --help.
std::vector<std::string> Utf8Arguments(int argc, char **argv);
// A program started in a console of its own (on Windows a double-click in Explorer, whose
// window closes as the program ends) asks for a key and waits for it, so that what it said can
// be read; anywhere else (a command prompt, a terminal, a pipe) it returns at once.
void KeepOwnConsoleUntilAKey();
// Opens a file named in UTF-8 for reading; nullptr when it cannot.
std::FILE *OpenForReading(const std::string &path);

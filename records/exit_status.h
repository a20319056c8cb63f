// The exit statuses of qz-flash, one per way an upgrade can end, so that a script can tell
// what went wrong without reading the text.
#pragma once

#include <string>
#include <vector>

enum class ExitStatus : int {
    Success = 0,            // every port upgraded (or the query answered)
    BadInput = 2,           // bad arguments or file: no device touched
    PortUnavailable = 3,    // a port missing, busy or not permitted
    NoAnswer = 4,           // no answer to the first block (or to a query)
    TransferFailed = 5,     // a block given up, or the port lost, after the first answer
    ImageCheckFailed = 6,   // the device's CRC16 of the image is not the file's, or unanswered
    ClosingUnconfirmed = 7, // the device did not confirm the closing command
    SomePortsFailed = 8,    // several ports, not all upgraded
    WrongModel = 9,         // the device named another model than --model: nothing written
    // Stopped by a signal, 128 + its number: ports closed, no partial image closed.
    HungUp = 129,      // SIGHUP: the session that started the run went away
    Interrupted = 130, // SIGINT: Ctrl-C (on Windows also Ctrl-Break and the console's closing)
    Terminated = 143,  // SIGTERM
};

inline int ToInt(ExitStatus status) {
    return static_cast<int>(status);
}

// The status of a run stopped by `signal` (SIGHUP, SIGINT or SIGTERM): 128 + its number.
ExitStatus StoppedBySignal(int signal);
// Whether the run was stopped by a signal.
bool IsStop(ExitStatus status);

// The table for --help and the README, one status a line: those this build can end with (on
// Windows every stop is Ctrl-C's 130).
const char *ExitStatusTable();

// A short name for JSON ("upgraded", "no-answer", ...) and a word for people.
const char *ResultKey(ExitStatus status);
// Every short name an attempt can end with, in the order of their statuses.
std::vector<std::string> ResultKeys();
const char *ResultWord(ExitStatus status);
// The word for a result key as a record holds it (a verify's match too); a key this tool does
// not know, as it is.
std::string ResultWordOf(const std::string &key);

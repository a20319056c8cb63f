/*
 * Gives each way a run can end its status number, its JSON key and its word for people. Lookups by
 * status go through NamesOf and lookups by key through ResultWordOf, both over kResultNames. The
 * help text is a separate literal, so a changed status has to be edited there as well.
 */
#include "records/exit_status.h"

#include "records/attempt_record.h"

#include <csignal>

// SIGHUP is a macro that not every platform defines, hence the guard. Any signal other than SIGHUP
// and SIGTERM counts as Interrupted.
ExitStatus StoppedBySignal(int signal) {
#ifdef SIGHUP
    if (signal == SIGHUP)
        return ExitStatus::HungUp;
#endif
    return signal == SIGTERM ? ExitStatus::Terminated : ExitStatus::Interrupted;
}

bool IsStop(ExitStatus status) {
    return status == ExitStatus::HungUp || status == ExitStatus::Interrupted ||
           status == ExitStatus::Terminated;
}

const char *ExitStatusTable() {
    // Adjacent literals join into one string at compile time, so the guarded lines can drop out in
    // the middle; the lone semicolon after the last guard ends the statement either way.
    return "Exit status:\n"
           "  0    every port upgraded (verify: the CRC16 matches)\n"
           "  2    bad arguments, file or journal (--log); no port opened; or, after a run\n"
           "       that was otherwise 0, an attempt whose record could not be written\n"
           "  3    a port missing, busy or not permitted\n"
           "  4    no answer to the first block (version, verify: no answer)\n"
           "  5    a block given up, or the port lost mid-way\n"
           "  6    the image check failed or stayed unanswered (verify: CRC16 differs)\n"
           "  7    the closing command unconfirmed\n"
           "  8    several ports, some failed (each port's status is in the summary)\n"
           "  9    the device named another model than --model; nothing written\n"
#ifndef _WIN32
           "  129  hung up (SIGHUP): as 130\n"
#endif
           "  130  interrupted (Ctrl-C): ports closed, no device told to take a partial image\n"
#ifndef _WIN32
           "  143  terminated (SIGTERM): as 130\n"
#endif
        ;
}

namespace {

// What the outputs call each exit status: the JSON key and the word shown to people. Every
// signal that stops a run reads as an interruption.
struct ResultNames {
    ExitStatus status;
    const char *key;
    const char *word;
};

// ResultKeys returns the keys in this order, so rows stay sorted by status. HungUp and Terminated
// have no row, since NamesOf maps them to Interrupted first: 143 becomes 130 and yields
// "interrupted".
constexpr ResultNames kResultNames[] = {
    {ExitStatus::Success, "upgraded", "成功"},
    {ExitStatus::BadInput, "bad-input", "参数错误"},
    {ExitStatus::PortUnavailable, "port-unavailable", "无法打开"},
    {ExitStatus::NoAnswer, "no-answer", "无应答"},
    {ExitStatus::TransferFailed, "transfer-failed", "传输失败"},
    {ExitStatus::ImageCheckFailed, "image-check-failed", "校验失败"},
    {ExitStatus::ClosingUnconfirmed, "closing-unconfirmed", "未确认"},
    {ExitStatus::SomePortsFailed, "stopped", "已停止"},
    {ExitStatus::WrongModel, "wrong-model", "型号不符"},
    {ExitStatus::Interrupted, "interrupted", "已中断"},
};

const ResultNames *NamesOf(ExitStatus status) {
    if (IsStop(status))
        status = ExitStatus::Interrupted; // whichever signal stopped the run
    for (const ResultNames &names : kResultNames)
        if (names.status == status)
            return &names;
    // Null means the status has no row; ResultKey and ResultWord then fall back to "unknown" and
    // "?".
    return nullptr;
}

} // namespace

const char *ResultKey(ExitStatus status) {
    const ResultNames *names = NamesOf(status);
    return names ? names->key : "unknown";
}

const char *ResultWord(ExitStatus status) {
    const ResultNames *names = NamesOf(status);
    return names ? names->word : "?";
}

std::string ResultWordOf(const std::string &key) {
    // A matching verify exits with 0, whose row already says "upgraded", so its key is kept out of
    // the table and handled here. ResultKeys does not list it for the same reason.
    if (key == kVerifiedKey)
        return "校验一致";
    for (const ResultNames &names : kResultNames)
        if (key == names.key)
            return names.word;
    return key;
}

std::vector<std::string> ResultKeys() {
    std::vector<std::string> keys;
    for (const ResultNames &names : kResultNames)
        keys.push_back(names.key);
    return keys;
}

/*
 * Turns the way a run or a port ended into the forms the tool reports. A caught signal first
 * becomes one of three stop statuses, and IsStop groups those three. ResultKey and ResultWord then
 * map any status to a fixed ASCII key or a Chinese word, while ExitStatusTable describes the
 * numbers in the help text. Both mappings and the table are written out by hand, so a new status
 * has to be added to each of them.
 */
#include "tools/flash/exit_status.h"

#include <csignal>

ExitStatus StoppedBySignal(int signal) {
#ifdef SIGHUP
    // Windows' <csignal> has no SIGHUP, so there this branch drops out and the number is handled
    // by the line below.
    if (signal == SIGHUP)
        return ExitStatus::HungUp;
#endif
    // Whatever is neither SIGHUP nor SIGTERM counts as an interruption, SIGINT among them.
    return signal == SIGTERM ? ExitStatus::Terminated : ExitStatus::Interrupted;
}

bool IsStop(ExitStatus status) {
    return status == ExitStatus::HungUp || status == ExitStatus::Interrupted ||
           status == ExitStatus::Terminated;
}

const char *ExitStatusTable() {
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
           "  129  hung up (SIGHUP): as 130\n"
           "  130  interrupted (Ctrl-C): ports closed, no device told to take a partial image\n"
           "  143  terminated (SIGTERM): as 130\n";
}

const char *ResultKey(ExitStatus status) {
    // There is no default case, which lets a compiler warn about an enumerator left out; such a
    // value would reach "unknown" below.
    switch (status) {
    case ExitStatus::Success:
        return "upgraded";
    case ExitStatus::BadInput:
        return "bad-input";
    case ExitStatus::PortUnavailable:
        return "port-unavailable";
    case ExitStatus::NoAnswer:
        return "no-answer";
    case ExitStatus::TransferFailed:
        return "transfer-failed";
    case ExitStatus::ImageCheckFailed:
        return "image-check-failed";
    case ExitStatus::ClosingUnconfirmed:
        return "closing-unconfirmed";
    // With --fail-fast, RunGang gives this status to ports halted because another one failed,
    // hence "stopped" and not a word for failure.
    case ExitStatus::SomePortsFailed:
        return "stopped";
    case ExitStatus::WrongModel:
        return "wrong-model";
    case ExitStatus::HungUp:
    case ExitStatus::Interrupted:
    case ExitStatus::Terminated:
        // The three stops share a key; ReportQuery writes the exit number beside it, which still
        // tells them apart.
        return "interrupted";
    }
    return "unknown";
}

const char *ResultWord(ExitStatus status) {
    switch (status) {
    case ExitStatus::Success:
        return "成功";
    case ExitStatus::BadInput:
        return "参数错误";
    case ExitStatus::PortUnavailable:
        return "无法打开";
    case ExitStatus::NoAnswer:
        return "无应答";
    case ExitStatus::TransferFailed:
        return "传输失败";
    case ExitStatus::ImageCheckFailed:
        return "校验失败";
    case ExitStatus::ClosingUnconfirmed:
        return "未确认";
    case ExitStatus::SomePortsFailed:
        return "已停止";
    case ExitStatus::WrongModel:
        return "型号不符";
    case ExitStatus::HungUp:
    case ExitStatus::Interrupted:
    case ExitStatus::Terminated:
        return "已中断";
    }
    return "?";
}

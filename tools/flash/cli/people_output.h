// Output for people. On a terminal: one progress line per port, redrawn in place at most ten
// times a second. Elsewhere (a log, a pipe, CI): whole newline-ended lines at each phase and
// every 10 %, with no carriage return and no escape code. Both end with a summary table and,
// when some ports failed, the command that retries just those.
#pragma once

#include "tools/flash/gang/gang_report.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class PeopleOutput : public GangReport {
public:
    // `terminal`: redraw progress lines in place (the stream is a terminal).
    PeopleOutput(std::FILE *out, bool terminal);

    void Started(const PortView &port) override;
    void PhaseChanged(const PortView &port) override;
    void Progressed(const PortView &port) override;
    void Finished(const PortView &port) override;
    void Refresh() override;
    void Summary(const std::vector<PortView> &ports, ExitStatus overall,
                 const std::string &retry) override;

private:
    void Update(const PortView &port);
    void Draw();
    void Line(const std::string &text);
    // The port's line on the board, its name padded to `name_columns`.
    std::string ProgressLine(const PortView &port, size_t name_columns) const;
    size_t Columns() const;

    std::FILE *out_;
    bool terminal_;
    std::vector<PortView> board_; // terminal: the ports in the order they began
    bool dirty_ = false;
    size_t drawn_ = 0; // lines of the board on the screen
    std::chrono::steady_clock::time_point last_draw_{};
    std::map<std::string, int> tenths_; // elsewhere: the last 10 % step printed per port
};

// The summary table: port, result, time, re-sends, reason.
std::string SummaryTable(const std::vector<PortView> &ports);

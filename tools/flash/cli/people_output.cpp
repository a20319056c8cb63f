/*
 * Shows a run to a person in one of two ways, chosen at construction. On a terminal the reports
 * only store the latest view of a port on a board and mark it changed; Refresh, which has to be
 * called repeatedly, draws the board, so many reports can share one drawing. Elsewhere a report
 * writes its line at once, and progress is held to one line per tenth. Summary closes both ways,
 * and first draws what is still pending.
 */
#include "tools/flash/cli/people_output.h"

#include "platform/console/terminal.h"
#include "platform/console/text_width.h"

#include <algorithm>

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 20;
constexpr size_t kNameColumns = 10; // a COM name and its padding

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f 秒", seconds);
    return text;
}

int Percent(const PortView &port) {
    return port.count > 0 ? port.done * 100 / port.count : 0;
}

std::string ResultLine(const PortView &port) {
    if (port.result == ExitStatus::Success)
        return port.name + "：" + ResultWord(port.result) + "，" + port.reason + "（用时 " +
               Seconds(port.seconds) + "）";
    return port.name + "：" + ResultWord(port.result) + "（退出码 " +
           std::to_string(ToInt(port.result)) + "）：" + port.reason;
}

std::string Footer(const std::vector<PortView> &ports, ExitStatus overall) {
    const long upgraded = std::count_if(ports.begin(), ports.end(), [](const PortView &p) {
        return p.result == ExitStatus::Success;
    });
    std::string text =
        std::to_string(ports.size()) + " 个端口：" + std::to_string(upgraded) + " 个升级成功";
    if (upgraded < static_cast<long>(ports.size()))
        text += "，" + std::to_string(ports.size() - upgraded) + " 个未成功";
    if (IsStop(overall))
        text += "；已中断";
    return text + "（退出码 " + std::to_string(ToInt(overall)) + "）";
}

} // namespace

std::string SummaryTable(const std::vector<PortView> &ports) {
    TextRows rows = {{"端口", "结果", "用时", "重发", "原因"}};
    for (const PortView &port : ports)
        rows.push_back({port.name, ResultWord(port.result), Seconds(port.seconds),
                        std::to_string(port.resends),
                        port.result == ExitStatus::Success ? "" : port.reason});
    return ColumnsText(rows);
}

PeopleOutput::PeopleOutput(std::FILE *out, bool terminal) : out_(out), terminal_(terminal) {}

void PeopleOutput::Line(const std::string &text) {
    WriteText(out_, text + "\n");
}

// Ports are told apart by name: the first report adds a row, later ones replace it in place, so
// rows keep their order.
void PeopleOutput::Update(const PortView &port) {
    const auto known = std::find_if(board_.begin(), board_.end(),
                                    [&](const PortView &p) { return p.name == port.name; });
    if (known == board_.end())
        board_.push_back(port);
    else
        *known = port;
    dirty_ = true;
}

void PeopleOutput::Started(const PortView &port) {
    if (terminal_) {
        Update(port);
        return;
    }
    std::string line = port.name + "：开始升级，共" + std::to_string(port.count) + "块，每块" +
                       std::to_string(port.block_size) + "字节";
    if (!port.device.empty())
        line += "（" + port.device + "）";
    Line(line);
}

void PeopleOutput::PhaseChanged(const PortView &port) {
    if (terminal_) {
        Update(port);
        return;
    }
    Line(port.name + (port.phase == PortPhase::ImageCheck ? "：数据发送完毕，校验固件"
                                                          : "：发送升级命令，等待设备确认"));
}

void PeopleOutput::Progressed(const PortView &port) {
    if (terminal_) {
        Update(port);
        return;
    }
    // 57 of 200 blocks is 28 %, so tenth 2, printed as 20 %. A port new to the map starts at 0,
    // and its first line comes at 10 %.
    const int tenth = Percent(port) / 10;
    int &printed = tenths_[port.name];
    if (tenth <= printed)
        return;
    printed = tenth;
    Line(port.name + "：" + std::to_string(tenth * 10) + "%，" + port.status);
}

void PeopleOutput::Finished(const PortView &port) {
    if (terminal_) {
        Update(port);
        return;
    }
    Line(ResultLine(port));
}

size_t PeopleOutput::Columns() const {
    const size_t columns = TerminalColumns(out_);
    // A width of 10 or less, 0 included, gives way to 80, which also keeps Draw's subtraction of
    // one from wrapping round.
    return columns > 10 ? columns : 80;
}

std::string PeopleOutput::ProgressLine(const PortView &port, size_t name_columns) const {
    if (port.phase == PortPhase::Finished)
        return ResultLine(port);
    // 57 of 200 blocks fills 57 * 20 / 200 = 5 places and leaves 15 dashes. The done count must
    // not pass the total, or the number of dashes would be negative.
    const int filled = port.count > 0 ? port.done * kBarWidth / port.count : 0;
    const std::string bar =
        "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", Percent(port));
    std::string status = port.status;
    if (port.phase == PortPhase::ImageCheck)
        status = "校验固件";
    else if (port.phase == PortPhase::Closing)
        status = "等待设备确认";
    return PadTo(port.name, name_columns) + " " + bar + " " + percent + "  " + status;
}

void PeopleOutput::Draw() {
    // Up to the board's first line, then every line cleared and written again; each line cut
    // to the terminal's width so that none wraps and the count of lines stays true.
    std::string text;
    // Moves up by the lines of the last draw, not by the board's size now: ports added since then
    // get new lines below. Zero is skipped because terminals commonly read it as one.
    if (drawn_ > 0)
        text += "\x1b[" + std::to_string(drawn_) + "A";
    // One column is left free, as a line that fills the last one may wrap.
    const size_t columns = Columns() - 1;
    size_t names = kNameColumns; // the bars line up below one another, whatever the names
    for (const PortView &port : board_)
        names = std::max(names, DisplayWidth(port.name));
    for (const PortView &port : board_)
        text += "\r\x1b[2K" + CutTo(ProgressLine(port, names), columns) + "\n";
    WriteText(out_, text);
    // The cursor now stands just below this many lines, which is where the next draw starts
    // counting.
    drawn_ = board_.size();
    dirty_ = false;
    last_draw_ = std::chrono::steady_clock::now();
}

// A change that comes too soon stays marked, and a later call draws it together with any that
// followed.
void PeopleOutput::Refresh() {
    if (terminal_ && dirty_ && std::chrono::steady_clock::now() - last_draw_ >= kRedrawEvery)
        Draw();
}

void PeopleOutput::Summary(const std::vector<PortView> &ports, ExitStatus overall,
                           const std::string &retry) {
    // The redraw interval is not waited for here: the last results must be on the board before the
    // table is written below it.
    if (terminal_ && dirty_)
        Draw();
    std::string text = "\n" + SummaryTable(ports) + Footer(ports, overall) + "\n";
    if (!retry.empty())
        text += "重试失败的端口：" + retry + "\n";
    WriteText(out_, text);
}

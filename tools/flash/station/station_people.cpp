/*
 * Turns the events of a station's slots into text for an operator, in two modes chosen by
 * terminal_. On a terminal it keeps a board with one row per slot: events mark it dirty, Refresh
 * redraws it, and Line clears it away to print a lasting message. Elsewhere there is no board, and
 * starts, progress and removals get plain lines instead. Draw and Line share drawn_, the number of
 * board rows on screen, because both move the cursor up by it.
 */
#include "tools/flash/station/station_output.h"

#include "platform/console/terminal.h"
#include "platform/console/text_width.h"

#include <algorithm>

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr size_t kNameColumns = 12; // a COM name and its padding

// Integer division rounds down, so 199 of 200 gives 99 and 100 appears only once done reaches
// count. A count of zero gives 0 instead of a division by zero.
int Percent(const SlotView &slot) {
    return slot.count > 0 ? slot.done * 100 / slot.count : 0;
}

} // namespace

std::string SlotStateText(const SlotView &slot) {
    // A waiting device takes precedence over whatever state the slot is in.
    if (slot.waiting)
        return "新设备等待开始";
    switch (slot.state) {
    case SlotState::Empty:
        return "等待设备";
    case SlotState::Opening:
        return "打开串口";
    case SlotState::Asking:
        return "读取版本";
    case SlotState::Writing:
        return "升级中 " + std::to_string(Percent(slot)) + "%";
    case SlotState::Recording:
        return "写入记录";
    case SlotState::Shown:
        return std::string("已结束：") + ResultWord(slot.result) + "，请取下设备";
    case SlotState::Refused:
        return "不可用：" + slot.refusal;
    }
    return "";
}

namespace {

// Leaves out the parts not known yet, COM number 0 included; with none known the text is empty,
// which EndingLine tests for.
std::string Device(const SlotView &slot) {
    std::string text = slot.com ? "COM" + std::to_string(slot.com) : "";
    if (!slot.model.empty())
        text += (text.empty() ? "" : " ") + slot.model;
    if (!slot.version.empty())
        text += " " + slot.version;
    return text;
}

std::string Counts(const SlotView &slot) {
    return "共" + std::to_string(slot.attempts) + " 成功" + std::to_string(slot.upgraded) +
           " 失败" + std::to_string(slot.failed);
}

std::string ResultText(const SlotView &slot) {
    std::string text = slot.name + "：" + ResultWord(slot.result);
    // The exit status is shown only when the attempt did not succeed; a reason is shown either
    // way.
    if (slot.result != ExitStatus::Success)
        text += "（退出码 " + std::to_string(slot.exit) + "）";
    if (!slot.reason.empty())
        text += "：" + slot.reason;
    return text;
}

} // namespace

std::string SlotLine(const SlotView &slot, const std::string &held, size_t name_columns) {
    std::string state = SlotStateText(slot);
    // A hold replaces the text only in these three states. An upgrade under way keeps its progress
    // and a refused slot its refusal, since the hold stops new attempts, not running ones.
    if (!held.empty() && (slot.state == SlotState::Empty || slot.state == SlotState::Shown ||
                          slot.state == SlotState::Recording))
        state = "已暂停：" + held;
    std::string line =
        PadTo(slot.name, name_columns) + " " + PadTo(state, 22) + " " + PadTo(Device(slot), 22);
    if (slot.ended)
        line += " 上次：" + std::string(ResultWord(slot.result));
    return line + "  " + Counts(slot);
}

void StationPeople::Line(const std::string &text) {
    if (terminal_ && drawn_ > 0) {
        // The board goes; the line takes its place and the board comes back under it.
        WriteText(out_, "\x1b[" + std::to_string(drawn_) + "A\r\x1b[J");
        drawn_ = 0;
        // The zero time makes the redraw interval count as already over, so the next Refresh
        // brings the board back at once.
        last_draw_ = {};
    }
    WriteText(out_, text + "\n");
    dirty_ = true;
}

void StationPeople::Ready(const std::vector<SlotView> &slots, const std::string &journal) {
    Line("生产工位：" + std::to_string(slots.size()) + " 个槽位，记录写入 " + journal +
         "；按 Ctrl-C 结束");
}

void StationPeople::Started(const SlotView &slot) {
    // Progressed prints only tenths above this one, so a new attempt has to start again from 0.
    tenths_[slot.name] = 0;
    dirty_ = true;
    if (!terminal_)
        Line(slot.name + "：发现设备" + (slot.com ? "（COM" + std::to_string(slot.com) + "）" : "") +
             "，开始升级，记录号 " + slot.attempt);
}

void StationPeople::Progressed(const SlotView &slot) {
    dirty_ = true;
    if (terminal_)
        return;
    // Without a terminal, one line per tenth at most: after 19%, a step to 42% gives tenth 4
    // against 1 and prints 40%, skipping 20% and 30%. Later calls up to 49% print nothing.
    const int tenth = Percent(slot) / 10;
    int &printed = tenths_[slot.name];
    if (tenth <= printed)
        return;
    printed = tenth;
    Line(slot.name + "：" + std::to_string(tenth * 10) + "%");
}

// The ending's line, with how long it took and what became of its record.
std::string EndingLine(const SlotView &slot, const std::string &record_note) {
    std::string text = ResultText(slot);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f 秒", slot.seconds);
    return text + "（" + Device(slot) + (Device(slot).empty() ? "" : "，") + "用时 " + seconds +
           "，" + record_note + "）";
}

void StationPeople::Finished(const SlotView &slot, const AttemptRecord &record) {
    Line(EndingLine(slot, "记录号 " + record.attempt));
}

void StationPeople::Unrecorded(const SlotView &slot, const AttemptRecord &record,
                               const std::string &reason) {
    Line(EndingLine(slot, "未记录：" + reason + "；记录 " + record.attempt +
                              " 暂存内存，将重试写入"));
}

void StationPeople::RecordedLate(const SlotView &slot, const AttemptRecord &record) {
    // The result comes from the record, not the slot, so the line fits the attempt being written
    // late.
    Line(slot.name + "：记录已补写，记录号 " + record.attempt + "（" + ResultWordOf(record.result) +
         "）");
}

void StationPeople::Left(const SlotView &slot) {
    dirty_ = true;
    if (!terminal_)
        Line(slot.name + "：设备已取下");
}

void StationPeople::Refused(const SlotView &slot) {
    Line(slot.name + "：" + slot.refusal);
}

void StationPeople::Held(const std::string &reason, const AttemptRecord &) {
    // Draw hands this reason to SlotLine until Resumed clears it.
    held_ = reason;
    if (out_ != stderr) // where a supervisor's log looks for what went wrong
        WriteText(stderr, "qz-flash: 记录无法写入，工位暂停：" + reason + "\n");
    Line("记录无法写入，工位暂停，不再开始新的升级：" + reason);
}

void StationPeople::Resumed() {
    held_.clear();
    Line("暂存的记录已全部写入，工位继续");
}

void StationPeople::FactoryDb(const ForwardingView &view) {
    Line(view.line.empty() ? "工厂数据库已连接，等待上传的记录已全部上传" : view.line);
}

void StationPeople::Draw(const std::vector<SlotView> &slots) {
    std::string text;
    if (drawn_ > 0)
        text += "\x1b[" + std::to_string(drawn_) + "A";
    // One column short of the terminal's width, so 120 gives 119; a width of 10 or less falls back
    // to 79. A row that wrapped would take two screen lines and make the cursor movement by drawn_
    // fall short.
    const size_t columns = TerminalColumns(out_) > 10 ? TerminalColumns(out_) - 1 : 79;
    size_t names = kNameColumns; // the states line up below one another, whatever the names
    for (const SlotView &slot : slots)
        names = std::max(names, DisplayWidth(slot.name));
    for (const SlotView &slot : slots)
        text += "\r\x1b[2K" + CutTo(SlotLine(slot, held_, names), columns) + "\n";
    WriteText(out_, text);
    // Must equal the rows just written, as the next Draw or Line moves up by this many.
    drawn_ = slots.size();
    dirty_ = false;
    last_draw_ = std::chrono::steady_clock::now();
}

// Has to be called repeatedly: a change that comes within 100 ms of the last draw stays dirty
// until a later call draws it.
void StationPeople::Refresh(const std::vector<SlotView> &slots) {
    if (terminal_ && dirty_ && std::chrono::steady_clock::now() - last_draw_ >= kRedrawEvery)
        Draw(slots);
}

void StationPeople::Summary(const std::vector<SlotView> &slots, int exit) {
    // Drawn whatever the interval or dirty_ say, so the board shows the final states. The table
    // goes below it without resetting drawn_, so this must be the last output.
    if (terminal_)
        Draw(slots);
    TextRows rows = {{"槽位", "次数", "成功", "失败"}};
    int attempts = 0, upgraded = 0, failed = 0;
    for (const SlotView &slot : slots) {
        rows.push_back({slot.name, std::to_string(slot.attempts), std::to_string(slot.upgraded),
                        std::to_string(slot.failed)});
        attempts += slot.attempts;
        upgraded += slot.upgraded;
        failed += slot.failed;
    }
    std::string text = "\n" + ColumnsText(rows);
    text += "共 " + std::to_string(attempts) + " 次升级：" + std::to_string(upgraded) +
            " 个成功，" + std::to_string(failed) + " 个未成功（退出码 " + std::to_string(exit) +
            "）\n";
    WriteText(out_, text);
}

/*
 * Joins the commands to the factory database: records go out through a Forwarder and come back
 * through a FactoryLink. One-shot runs call ForwardWaiting with a time limit and then report from
 * State, while a station keeps a StationForwarder whose Forwarder is started once and notified of
 * new records. Text that names the server passes through ShownConnection first. What failed goes
 * to stderr, and only the summary of RunForward goes to stdout.
 */
#include "records/factory_db/factory_commands.h"

#include "platform/console/terminal.h"
#include "records/factory_db/connection_text.h"
#include "records/factory_db/factory_link.h"
#include "records/factory_db/forwarder.h"
#include "records/factory_db/libpq_on_demand.h"
#include "records/factory_db/refused_file.h"

namespace {

ForwarderSettings Settings(const std::string &conninfo, const std::string &journal) {
    ForwarderSettings settings;
    settings.conninfo = conninfo;
    settings.journal = journal;
    return settings;
}

// The line while records wait for an unreachable server, naming it; "" otherwise.
std::string UnreachableLine(const ForwarderState &state, const std::string &conninfo) {
    const std::string line = WaitingLine(state);
    return line.empty() ? "" : line + "（" + ShownConnection(conninfo) + "）";
}

// On stderr: why records still wait (when they do) and what the database refused.
void SayWhatIsNotIn(const ForwarderState &state, bool all_in, const std::string &conninfo,
                    const std::string &journal) {
    if (!all_in) {
        std::string text = UnreachableLine(state, conninfo);
        // Records can wait without an unreachable line, whenever WaitingLine gives none; their
        // count is then said here instead.
        if (text.empty())
            text = std::to_string(state.waiting) + " 条记录待上传（" + ShownConnection(conninfo) +
                   "）";
        if (!state.last_error.empty())
            text += "：" + state.last_error;
        WriteText(stderr, "qz-flash: " + text + "\n");
    }
    if (state.refused > 0)
        WriteText(stderr, "qz-flash: " + RefusedLine(state.refused, journal) +
                              (state.refused_reason.empty() ? "" : "：" + state.refused_reason) +
                              "\n");
}

// Keeps one Forwarder running for as long as the object lives. The constructor starts it,
// RecordAppended only wakes it, and View builds its answer from the forwarder's state without
// asking the server itself.
class StationForwarder : public BackgroundForwarding {
public:
    StationForwarder(const std::string &conninfo, const std::string &journal)
        : conninfo_(conninfo), journal_(journal), forwarder_(Settings(conninfo, journal)) {
        forwarder_.Start();
    }
    void RecordAppended() override { forwarder_.Notify(); }
    ForwardingView View() const override {
        // One copy of the state feeds the whole view, so that its counts and its line describe the
        // same moment.
        const ForwarderState state = forwarder_.State();
        ForwardingView view;
        view.address = ShownConnection(conninfo_);
        view.connected = state.connected;
        view.line = UnreachableLine(state, conninfo_);
        // Must be read before the refused text joins the line below: after that, a line about
        // refused records alone would show the server as unreachable.
        view.reachable = view.line.empty();
        view.waiting = state.waiting;
        view.refused = state.refused;
        view.refused_total = state.set_aside_since_start;
        if (const std::string refused = RefusedLine(state.refused, journal_); !refused.empty())
            view.line += (view.line.empty() ? "" : "；") + refused;
        return view;
    }

private:
    const std::string conninfo_, journal_;
    Forwarder forwarder_;
};

} // namespace

std::string CheckFactoryDb(const std::string &conninfo) {
    // libpq is loaded on demand, and CheckConnection calls into it, so the load has to succeed
    // first.
    if (std::string reason = LoadLibpq(); !reason.empty())
        return reason;
    return CheckConnection(conninfo);
}

std::string PasswordInArgumentsWarning(const std::string &conninfo) {
    if (!HoldsPassword(conninfo))
        return "";
    return "警告：--factory-db 里的密码在本机的进程列表（ps）中人人可见，直到程序结束；"
           "请改用 PGPASSWORD 环境变量或密码文件（~/.pgpass，或连接串里的 passfile=…）";
}

// Gives no result back: a database that cannot be reached costs the finished run at most the
// waiting time and a line on stderr, not its own outcome.
void ForwardAfterRun(const std::string &conninfo, const std::string &journal, double bound_s) {
    Forwarder forwarder(Settings(conninfo, journal));
    const bool all_in = forwarder.ForwardWaiting(bound_s);
    SayWhatIsNotIn(forwarder.State(), all_in, conninfo, journal);
}

std::unique_ptr<BackgroundForwarding> StartForwarding(const std::string &conninfo,
                                                      const std::string &journal) {
    return std::make_unique<StationForwarder>(conninfo, journal);
}

int RunForward(const std::string &conninfo, const std::string &journal, double wait_s) {
    Forwarder forwarder(Settings(conninfo, journal));
    const bool all_in = forwarder.ForwardWaiting(wait_s);
    // Read after ForwardWaiting has ended, so the counts below are those this run leaves behind.
    const ForwarderState state = forwarder.State();
    if (state.journal_replaced)
        WriteText(stderr, "qz-flash: " + journal +
                              " 已不是上次上传的那个记录文件（已归档或重建），从头上传；"
                              "旧文件里尚未上传的记录，请用 qz-flash forward --log 旧文件 上传\n");
    SayWhatIsNotIn(state, all_in, conninfo, journal);
    std::string summary = "已上传 " + std::to_string(state.forwarded) + " 条记录，" +
                          std::to_string(state.waiting) + " 条待上传";
    if (state.refused > 0)
        summary += "，" + std::to_string(state.refused) + " 条被拒收（另存于 " +
                   RefusedRecordsPath(journal) + "）";
    WriteText(stdout, summary + "\n");
    // Waiting records outrank refused ones: with 2 waiting and 1 refused the result is 1, and 3 is
    // given only once nothing waits.
    return !all_in ? 1 : state.refused > 0 ? 3 : 0;
}

// Builds the WHERE text and its parameters side by side, one condition for each filter field that
// is not empty. With since and station set, the text is "started >= $1 AND station = $2" and the
// values are those two in that order. With no field set the text stays empty and Select reads the
// whole table.
std::string ReadFactoryRecords(const std::string &conninfo, const LogFilter &filter,
                               std::vector<AttemptRecord> *records) {
    std::string where;
    std::vector<ColumnText> values;
    // Each condition with its value as the next parameter, never in the text.
    auto add = [&](const std::string &before, const std::string &value, const char *after) {
        // The value is pushed before its number is taken, so the new size is its own $ number: the
        // first value gives $1.
        values.push_back(value);
        where += (where.empty() ? "" : " AND ") + before + "$" + std::to_string(values.size()) +
                 after;
    };
    if (!filter.since.empty())
        add("started >= ", filter.since, "");
    // The end is exclusive, so periods that follow one another share no record.
    if (!filter.until.empty())
        add("started < ", filter.until, "");
    if (!filter.station.empty())
        add("station = ", filter.station, "");
    if (!filter.slot.empty())
        add("lower(slot) = lower(", filter.slot, ")");
    if (!filter.result.empty())
        add("result = ", filter.result, "");
    FactoryLink link(conninfo, 10);
    // Select runs only on an open connection; either failure leaves its reason in the link's
    // Error.
    if (!link.Connected() || !link.Select(where, values, records))
        return link.Error();
    return "";
}

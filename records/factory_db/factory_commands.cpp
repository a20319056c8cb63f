#include "records/factory_db/factory_commands.h"

#include "platform/console/terminal.h"
#include "records/factory_db/connection_text.h"
#include "records/factory_db/factory_link.h"
#include "records/factory_db/forwarder.h"

namespace {

// Why records still wait, for stderr: the station's line and the reason.
void SayWhatWaits(const ForwarderState &state, const std::string &conninfo) {
    std::string text = WaitingLine(state);
    if (text.empty())
        text = std::to_string(state.waiting) + " 条记录待上传";
    text += "（" + ShownConnection(conninfo) + "）";
    if (!state.last_error.empty())
        text += "：" + state.last_error;
    WriteText(stderr, "qz-flash: " + text + "\n");
    if (!state.set_aside_reason.empty())
        WriteText(stderr, "qz-flash: " + state.set_aside_reason + "\n");
}

} // namespace

std::string CheckFactoryDb(const std::string &conninfo) {
    return CheckConnection(conninfo);
}

void ForwardAfterRun(const std::string &conninfo, const std::string &journal, double bound_s) {
    ForwarderSettings settings;
    settings.conninfo = conninfo;
    settings.journal = journal;
    Forwarder forwarder(settings);
    if (!forwarder.ForwardWaiting(bound_s) || forwarder.State().set_aside > 0)
        SayWhatWaits(forwarder.State(), conninfo);
}

namespace {

class StationForwarder : public BackgroundForwarding {
public:
    StationForwarder(const std::string &conninfo, const std::string &journal)
        : conninfo_(conninfo), forwarder_(Settings(conninfo, journal)) {
        forwarder_.Start();
    }
    void RecordAppended() override { forwarder_.Notify(); }
    std::string Line() const override {
        const std::string line = WaitingLine(forwarder_.State());
        return line.empty() ? "" : line + "（" + ShownConnection(conninfo_) + "）";
    }
    ForwardingCounts Counts() const override {
        const ForwarderState state = forwarder_.State();
        return {ShownConnection(conninfo_), state.connected, state.waiting, state.set_aside};
    }

private:
    static ForwarderSettings Settings(const std::string &conninfo, const std::string &journal) {
        ForwarderSettings settings;
        settings.conninfo = conninfo;
        settings.journal = journal;
        return settings;
    }

    const std::string conninfo_;
    Forwarder forwarder_;
};

} // namespace

std::unique_ptr<BackgroundForwarding> StartForwarding(const std::string &conninfo,
                                                      const std::string &journal) {
    return std::make_unique<StationForwarder>(conninfo, journal);
}

int RunForward(const std::string &conninfo, const std::string &journal, double wait_s) {
    ForwarderSettings settings;
    settings.conninfo = conninfo;
    settings.journal = journal;
    Forwarder forwarder(settings);
    const bool all_in = forwarder.ForwardWaiting(wait_s);
    const ForwarderState state = forwarder.State();
    if (!all_in || state.set_aside > 0)
        SayWhatWaits(state, conninfo);
    WriteText(stdout, "已上传 " + std::to_string(state.forwarded) + " 条记录，" +
                          std::to_string(state.waiting) + " 条待上传\n");
    return all_in ? 0 : 1;
}

std::string ReadFactoryRecords(const std::string &conninfo, const LogFilter &filter,
                               std::vector<AttemptRecord> *records) {
    std::string where;
    std::vector<ColumnText> values;
    // Each condition with its value as the next parameter, never in the text.
    auto add = [&](const std::string &before, const std::string &value, const char *after) {
        values.push_back(value);
        where += (where.empty() ? "" : " AND ") + before + "$" + std::to_string(values.size()) +
                 after;
    };
    if (!filter.since.empty())
        add("started >= ", filter.since, "");
    if (!filter.until.empty())
        add("started < ", filter.until, "");
    if (!filter.station.empty())
        add("station = ", filter.station, "");
    if (!filter.slot.empty())
        add("lower(slot) = lower(", filter.slot, ")");
    if (!filter.result.empty())
        add("result = ", filter.result, "");
    FactoryLink link(conninfo, 10);
    if (!link.Connected() || !link.Select(where, values, records))
        return link.Error();
    return "";
}

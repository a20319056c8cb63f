/*
 * Writes the station's reports as JSON Lines, one object a line, to the stream it was given. Most
 * calls write exactly one line; a progress call writes none, one or two, by what it remembers
 * under the slot's name: the last tenth printed and whether the device was named. Each start
 * resets both, so Started must come before an attempt's progress.
 */
#include "tools/flash/cli/json_output.h"
#include "tools/flash/station/station_output.h"

using nlohmann::json;

namespace {

// The attempt's id is left out, not written as an empty string, when the slot has none, so a
// reader must treat the key as optional.
json SlotHead(const char *event, const SlotView &slot) {
    json object{{"event", event}, {"slot", slot.name}};
    if (!slot.attempt.empty())
        object["attempt"] = slot.attempt;
    return object;
}

} // namespace

void StationJson::Ready(const std::vector<SlotView> &slots, const std::string &journal) {
    json names = json::array();
    for (const SlotView &slot : slots)
        names.push_back(slot.name);
    WriteJsonLine(out_, {{"event", "station"}, {"slots", names}, {"journal", journal}});
}

void StationJson::Started(const SlotView &slot) {
    // Without this reset, a device following one that reached 100 percent in the same slot would
    // get no progress lines.
    tenths_[slot.name] = 0;
    named_[slot.name] = false;
    json object = SlotHead("start", slot);
    object["port"] = slot.com ? json("COM" + std::to_string(slot.com)) : json(nullptr);
    object["device"] = slot.device;
    WriteJsonLine(out_, object);
}

void StationJson::Progressed(const SlotView &slot) {
    // Either of the two being known is enough, so the other may be written empty; it is not told
    // again within the attempt.
    if (!named_[slot.name] && (!slot.model.empty() || !slot.version.empty())) {
        named_[slot.name] = true;
        json object = SlotHead("device", slot);
        object["model"] = slot.model;
        object["version"] = slot.version;
        WriteJsonLine(out_, object);
    }
    // Whole tenths, rounded down, with a count of 0 taken as no progress. For 120 blocks, 37 done
    // gives 370 / 120 = 3, so 30 percent; 47 done is still 3 and prints nothing; 48 gives 4. Tenth
    // 0 is never printed, and a jump over several tenths prints one line.
    const int tenth = slot.count > 0 ? slot.done * 10 / slot.count : 0;
    int &printed = tenths_[slot.name];
    if (tenth <= printed)
        return;
    printed = tenth;
    json object = SlotHead("progress", slot);
    object["done"] = slot.done;
    object["count"] = slot.count;
    object["percent"] = tenth * 10;
    WriteJsonLine(out_, object);
}

namespace {

// An attempt's ending, and whether its record is on the disk.
json ResultEvent(const SlotView &slot, const AttemptRecord &record, const std::string &unrecorded) {
    json object = SlotHead("result", slot);
    object["result"] = record.result;
    object["exit"] = record.exit;
    object["reason"] = record.reason;
    object["model"] = record.model;
    object["device_version"] = record.device_version;
    object["port"] = record.port;
    object["resends"] = record.resends;
    object["seconds"] = record.seconds;
    // The reason alone decides this: an empty one passed to Unrecorded would read as a record on
    // the disk.
    object["recorded"] = unrecorded.empty();
    if (!unrecorded.empty())
        object["journal_error"] = unrecorded;
    return object;
}

} // namespace

void StationJson::Finished(const SlotView &slot, const AttemptRecord &record) {
    WriteJsonLine(out_, ResultEvent(slot, record, ""));
}

void StationJson::Unrecorded(const SlotView &slot, const AttemptRecord &record,
                             const std::string &reason) {
    WriteJsonLine(out_, ResultEvent(slot, record, reason));
}

void StationJson::RecordedLate(const SlotView &slot, const AttemptRecord &record) {
    // The attempt's id ties this line to the result line written earlier with "recorded" false.
    WriteJsonLine(out_, {{"event", "recorded"}, {"slot", slot.name}, {"attempt", record.attempt}});
}

void StationJson::Left(const SlotView &slot) {
    WriteJsonLine(out_, SlotHead("left", slot));
}

void StationJson::Refused(const SlotView &slot) {
    json object = SlotHead("refused", slot);
    object["reason"] = slot.refusal;
    WriteJsonLine(out_, object);
}

void StationJson::Held(const std::string &reason, const AttemptRecord &record) {
    WriteJsonLine(out_, {{"event", "held"},
                         {"reason", reason},
                         {"attempt", record.attempt},
                         {"slot", record.slot},
                         {"result", record.result}});
}

void StationJson::Resumed() {
    WriteJsonLine(out_, {{"event", "resumed"}});
}

void StationJson::FactoryDb(const ForwardingView &view) {
    WriteJsonLine(out_, {{"event", "factory-db"},
                         {"reachable", view.reachable},
                         {"waiting", view.waiting},
                         {"refused", view.refused},
                         {"text", view.line}});
}

void StationJson::Summary(const std::vector<SlotView> &slots, int exit) {
    // Made an array from the start, so that no slots gives [] and not null.
    json per_slot = json::array();
    for (const SlotView &slot : slots)
        per_slot.push_back({{"slot", slot.name},
                            {"attempts", slot.attempts},
                            {"upgraded", slot.upgraded},
                            {"failed", slot.failed}});
    WriteJsonLine(out_, {{"event", "summary"}, {"slots", per_slot}, {"exit", exit}});
}

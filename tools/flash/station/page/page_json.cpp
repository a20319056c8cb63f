#include "tools/flash/station/page/page_json.h"

#include "records/file_facts.h"
#include "records/utc_time.h"

#include <cstdio>

using nlohmann::json;

namespace {

json TextOrNull(const std::string &text) {
    return text.empty() ? json(nullptr) : json(text);
}

// Green for an upgrade, red for any other ending, neutral before the first.
const char *Ground(const SlotView &slot) {
    if (!slot.ended)
        return "none";
    return slot.result == ExitStatus::Success ? "good" : "bad";
}

std::string Crc16Text(uint16_t crc) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(crc));
    return text;
}

} // namespace

json StationJson(const PageSnapshot &state) {
    const AttemptRecord &station = state.facts.station;
    json factory = nullptr;
    if (!state.factory.address.empty())
        factory = {{"address", state.factory.address},
                   {"connected", state.factory.connected},
                   {"waiting", state.factory.waiting},
                   {"refused", state.factory.refused},
                   {"line", state.factory_line}};
    return {{"name", station.station},
            {"file", station.file},
            {"file_size", station.file_size},
            {"file_sha256", station.file_sha256},
            {"file_sha256_12", station.file_sha256.substr(0, 12)},
            {"file_crc16", Crc16Text(station.file_crc16)},
            {"model", TextOrNull(station.model)},
            {"block_size", station.block_size},
            {"baud", station.baud},
            {"journal", state.journal},
            {"journal_failures", state.journal_failures},
            {"held", TextOrNull(state.held)},
            {"factory_db", factory},
            {"started", UtcIso8601(state.facts.started)},
            {"ended", state.ended},
            {"tool_version", ToolVersion()}};
}

json TileJson(const SlotTile &tile) {
    const SlotView &slot = tile.view;
    const int percent = slot.count > 0 ? slot.done * 100 / slot.count : 0;
    json yield = nullptr;
    if (slot.attempts > 0)
        yield = slot.upgraded * 100 / slot.attempts;
    return {{"index", tile.index},
            {"name", slot.name},
            {"port", slot.com ? json("COM" + std::to_string(slot.com)) : json(nullptr)},
            {"state", SlotStateKey(slot.state)},
            {"state_text", SlotStateText(slot)},
            {"percent", percent},
            {"done", slot.done},
            {"count", slot.count},
            {"model", TextOrNull(slot.model)},
            {"version", TextOrNull(slot.version)},
            {"ended", slot.ended},
            {"result", slot.ended ? json(ResultKey(slot.result)) : json(nullptr)},
            {"result_word", slot.ended ? json(ResultWord(slot.result)) : json(nullptr)},
            {"ground", Ground(slot)},
            {"exit", slot.exit},
            {"reason", TextOrNull(slot.reason)},
            {"seconds", slot.seconds},
            {"attempts", slot.attempts},
            {"upgraded", slot.upgraded},
            {"failed", slot.failed},
            {"yield", yield},
            {"results", tile.results}};
}

json PageJson(const PageSnapshot &state) {
    json slots = json::array();
    for (const SlotTile &tile : state.slots)
        slots.push_back(TileJson(tile));
    return {{"station", StationJson(state)}, {"slots", slots}};
}

std::string JsonText(const json &value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

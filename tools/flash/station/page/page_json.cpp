#include "tools/flash/station/page/page_json.h"

#include "records/file_facts.h"
#include "records/reports/log_output.h"
#include "records/utc_time.h"

#include <cstdio>

using nlohmann::json;

namespace {

json TextOrNull(const std::string &text) {
    return text.empty() ? json(nullptr) : json(text);
}

const char *ResultGround(ExitStatus result) {
    return result == ExitStatus::Success ? "good" : "bad";
}

// The last ended attempt's ground: green for an upgrade, red for any other ending, neutral
// before the first.
const char *LastGround(const SlotView &slot) {
    return slot.ended ? ResultGround(slot.result) : "none";
}

// What the tile's large area shows: the board in the slot now, never an earlier one's result.
//   waiting  nothing there (等待设备), or a board that waits for the station to take attempts
//            again (待升级)
//   busy     a board being asked or written: it must stay
//   good/bad the board there has ended (its record being written, or on the disk)
//   refused  the slot cannot work: its port is not permitted, busy, another slot's, ...
json Now(const SlotView &slot) {
    const auto now = [](const char *ground, const std::string &word, json percent = nullptr,
                        json reason = nullptr) {
        return json{{"ground", ground}, {"word", word}, {"percent", percent}, {"reason", reason}};
    };
    switch (slot.state) {
    case SlotState::Opening:
    case SlotState::Asking:
        return now("busy", "升级中", 0);
    case SlotState::Writing:
        return now("busy", "升级中", slot.count > 0 ? slot.done * 100 / slot.count : 0);
    case SlotState::Refused:
        return now("refused", "不可用", nullptr, slot.refusal);
    case SlotState::Recording:
    case SlotState::Shown:
        if (slot.present && !slot.waiting)
            return now(ResultGround(slot.result), ResultWord(slot.result), nullptr,
                       slot.result == ExitStatus::Success ? json(nullptr) : json(slot.reason));
        break;
    case SlotState::Empty:
        break;
    }
    return now("waiting", slot.waiting ? "待升级" : "等待设备");
}

// The last ended attempt, or null before the first.
json Last(const SlotView &slot) {
    if (!slot.ended)
        return nullptr;
    return {{"result", ResultKey(slot.result)},
            {"result_word", ResultWord(slot.result)},
            {"ground", ResultGround(slot.result)},
            {"exit", slot.exit},
            {"reason", TextOrNull(slot.reason)}};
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
            {"image_size", station.image_size},
            {"image_sha256", station.image_sha256},
            {"image_sha256_12", station.image_sha256.substr(0, 12)},
            {"image_format", station.image_format},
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
    // Of the attempts that ended: the one running has no result yet.
    const int ended = slot.upgraded + slot.failed;
    json yield = nullptr;
    if (ended > 0)
        yield = slot.upgraded * 100 / ended;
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
            {"ground", LastGround(slot)},
            {"exit", slot.exit},
            {"reason", TextOrNull(slot.state == SlotState::Refused ? slot.refusal : slot.reason)},
            {"now", Now(slot)},
            {"last", Last(slot)},
            {"seconds", slot.seconds},
            {"attempts", slot.attempts},
            {"upgraded", slot.upgraded},
            {"failed", slot.failed},
            {"yield", yield},
            // As the station's summary and log show it: one decimal, rounded down.
            {"yield_text", TextOrNull(YieldPercent(slot.upgraded, ended))},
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

// The page's state as JSON: the whole (/api/state, and the first event of each stream), one
// slot's tile, the station's own part. Texts from outside (slot names, what a device says)
// are data here; the page puts them in as text, never as markup.
#pragma once

#include "tools/flash/station/page/page_state.h"

#include <nlohmann/json.hpp>

#include <string>

nlohmann::json StationJson(const PageSnapshot &state);
nlohmann::json TileJson(const SlotTile &tile);
// {"station": ..., "slots": [...]}
nlohmann::json PageJson(const PageSnapshot &state);
// One line, with any bytes that are not UTF-8 replaced.
std::string JsonText(const nlohmann::json &value);

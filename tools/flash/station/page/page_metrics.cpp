/*
 * Turns one snapshot of the page's state into the body of /metrics. MetricsText has four helpers
 * append to the same string in turn; in each, Family writes a metric's HELP and TYPE lines before
 * Sample adds its series, since the format keeps a metric's lines together under them. Nothing
 * here locks or keeps anything between calls: the figures come from the one snapshot passed in, so
 * they belong to the same moment. Texts in label values go through Label, which cleans and escapes
 * them, while metric names, label names and help texts are written as they stand.
 */
#include "tools/flash/station/page/page_metrics.h"

#include "platform/console/utf8_text.h"

#include <chrono>
#include <cstdio>

namespace {

// The help text is not escaped, so it must hold no line break or backslash.
void Family(std::string *text, const char *name, const char *type, const char *help) {
    *text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// `labels` comes already joined and escaped; when empty, the braces are left out too. Name x,
// labels slot="A" and value 3 give the line x{slot="A"} 3.
void Sample(std::string *text, const std::string &name, const std::string &labels, double value) {
    char number[32];
    // Seventeen significant digits bring back the same double when read, and a whole count below
    // 10^17 prints without an exponent. The longest result, sign and exponent included, is 24
    // characters, so the buffer holds it.
    std::snprintf(number, sizeof number, "%.17g", value);
    *text += name + (labels.empty() ? "" : "{" + labels + "}") + " " + number + "\n";
}

std::string Label(const char *name, const std::string &value) {
    return std::string(name) + "=\"" + LabelValue(value) + "\"";
}

void Attempts(std::string *text, const PageSnapshot &state) {
    Family(text, "qz_station_attempts_total", "counter",
           "Attempts ended at each slot, by the result its record names.");
    // A result has a series only once an attempt has ended with it; a slot with none yet adds no
    // line.
    for (const SlotTile &tile : state.slots)
        for (const auto &[result, count] : tile.results)
            Sample(text, "qz_station_attempts_total",
                   Label("slot", tile.view.name) + "," + Label("result", result),
                   static_cast<double>(count));
}

// A state set: one series per state, 1 for the slot's current one.
void SlotStates(std::string *text, const PageSnapshot &state) {
    Family(text, "qz_station_slot_state", "gauge", "The state each slot is in (1) and is not (0).");
    for (const SlotTile &tile : state.slots)
        for (int s = 0;; ++s) {
            // Walks the enum's numbers up from 0 until one has no key. States must therefore be
            // numbered without gaps, each with its key: a state lacking one would end the loop
            // there and hide those after it.
            const std::string key = SlotStateKey(static_cast<SlotState>(s));
            if (key == "unknown")
                break;
            Sample(text, "qz_station_slot_state",
                   Label("slot", tile.view.name) + "," + Label("state", key),
                   static_cast<int>(tile.view.state) == s ? 1 : 0);
        }
    Family(text, "qz_station_slot_progress_ratio", "gauge",
           "Blocks acknowledged of the image in the slot's current or last attempt.");
    // The cast comes before the division, so 50 of 200 blocks give 0.25 and not 0. A slot with no
    // block count yet reports 0 instead of dividing by zero.
    for (const SlotTile &tile : state.slots)
        Sample(text, "qz_station_slot_progress_ratio", Label("slot", tile.view.name),
               tile.view.count > 0 ? static_cast<double>(tile.view.done) / tile.view.count : 0);
}

void Records(std::string *text, const PageSnapshot &state) {
    Family(text, "qz_journal_write_failures_total", "counter",
           "Records the journal could not take, each counted once (the station then starts no "
           "new attempt until they are written).");
    Sample(text, "qz_journal_write_failures_total", "",
           static_cast<double>(state.journal_failures));
    // With no database to forward to, its four metrics are absent altogether, so that a 0 for
    // connected always means a database that is configured but not reached.
    if (state.factory.address.empty())
        return;
    Family(text, "qz_factory_db_connected", "gauge", "1 while the factory database is reachable.");
    Sample(text, "qz_factory_db_connected", "", state.factory.connected ? 1 : 0);
    Family(text, "qz_factory_db_records_waiting", "gauge",
           "Records in the journal not yet in the factory database.");
    Sample(text, "qz_factory_db_records_waiting", "", static_cast<double>(state.factory.waiting));
    Family(text, "qz_factory_db_records_refused_total", "counter",
           "Records the factory database refused since the station started, and journal lines "
           "it could not take as records; each is set aside once (and stays in the journal).");
    Sample(text, "qz_factory_db_records_refused_total", "",
           static_cast<double>(state.factory.refused_total));
    // Unlike the total above, this one can fall, hence a gauge.
    Family(text, "qz_factory_db_records_set_aside", "gauge",
           "Refused records set aside now, not in the factory database (tried again now and "
           "then; the count falls as they go in).");
    Sample(text, "qz_factory_db_records_set_aside", "", static_cast<double>(state.factory.refused));
}

void Station(std::string *text, const PageSnapshot &state) {
    const AttemptRecord &station = state.facts.station;
    char crc[8];
    // Padded with zeros to four digits: 0x1F becomes 001F.
    std::snprintf(crc, sizeof crc, "%04X", static_cast<unsigned>(station.file_crc16));
    Family(text, "qz_station_image_info", "gauge",
           "The firmware image the station writes: as the device receives it (image_size, "
           "image_sha256, crc16) and the file it is read from (file, file_size, file_sha256; "
           "size and sha256 are the file's too).");
    // The facts are in the labels and the value stays 1. A changed label makes a new series for
    // the scraper, so only what stays put during a run belongs here.
    Sample(text, "qz_station_image_info",
           Label("file", station.file) + "," + Label("sha256", station.file_sha256) + "," +
               Label("crc16", crc) + "," + Label("size", std::to_string(station.file_size)) + "," +
               Label("image_size", std::to_string(station.image_size)) + "," +
               Label("image_sha256", station.image_sha256) + "," +
               Label("file_size", std::to_string(station.file_size)) + "," +
               Label("file_sha256", station.file_sha256) + "," + Label("model", station.model) +
               "," + Label("baud", std::to_string(station.baud)),
           1);
    Family(text, "qz_station_start_time_seconds", "gauge",
           "When the station started, in seconds since the Unix epoch.");
    // Counted in whole milliseconds, then divided as a double to keep the fraction: 1500 ms gives
    // 1.5.
    const auto since_epoch = state.facts.started.time_since_epoch();
    Sample(text, "qz_station_start_time_seconds", Label("station", station.station),
           std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() / 1000.0);
}

} // namespace

// Bytes are made valid UTF-8 first and escaped after. Going byte by byte cannot split a character,
// since every byte of a multi-byte one is 0x80 or above and matches none of the three cases. One
// pass also keeps the added backslashes from being escaped again: a"b becomes a\"b.
std::string LabelValue(const std::string &text) {
    std::string escaped;
    for (const char c : ValidUtf8(text)) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

std::string MetricsText(const PageSnapshot &state) {
    std::string text;
    Attempts(&text, state);
    SlotStates(&text, state);
    Records(&text, state);
    Station(&text, state);
    return text;
}

/*
 * Turns each report of a run into one JSON object and writes it as a line to the stream given at
 * construction. Only progress keeps state between calls: the last tenth printed, by port name. The
 * file's facts also come from the constructor and are repeated in each result, so a result line
 * can be read without the others.
 */
#include "tools/flash/cli/json_output.h"

#include "operations/enum_names.h"
#include "platform/console/terminal.h"

#include <cmath>

using nlohmann::json;

namespace {

const char *PhaseKey(PortPhase phase) {
    static const char *const kKeys[] = {"opening", "blocks", "image-check", "closing",
                                        "finished"};
    return EnumName(kKeys, phase, "unknown");
}

json PortHead(const char *event, const PortView &port) {
    return json{{"event", event}, {"port", port.name}};
}

double Rounded(double seconds) {
    // Whole milliseconds: 12.34567 becomes 12346 / 1000 = 12.346.
    return std::round(seconds * 1000) / 1000;
}

} // namespace

// A com of 0 means no COM number: it is written as 0, with an empty name.
json PortEntryJson(const PortEntry &entry) {
    json object{{"event", "port"},
                {"com", entry.com},
                {"name", entry.com ? "COM" + std::to_string(entry.com) : ""},
                {"path", entry.path},
                {"device", entry.device},
                {"description", entry.description},
                {"by_id", entry.by_id},
                {"by_path", entry.by_path}};
    // The usb key is there either way, null for a port with no USB facts, so a reader need not
    // test for the key.
    if (entry.usb.present)
        object["usb"] =
            json{{"vid", entry.usb.vid}, {"pid", entry.usb.pid}, {"serial", entry.usb.serial}};
    else
        object["usb"] = nullptr;
    return object;
}

void JsonOutput::Started(const PortView &port) {
    json object = PortHead("start", port);
    object["com"] = port.com;
    object["device"] = port.device;
    object["blocks"] = port.count;
    object["block_size"] = port.block_size;
    WriteJsonLine(out_, object);
}

void JsonOutput::PhaseChanged(const PortView &port) {
    json object = PortHead("phase", port);
    object["phase"] = PhaseKey(port.phase);
    WriteJsonLine(out_, object);
}

void JsonOutput::Progressed(const PortView &port) {
    // Rounded down, so 199 of 200 blocks is 99; a count of 0 gives 0 instead of a division by
    // zero.
    const int percent = port.count > 0 ? port.done * 100 / port.count : 0;
    int &printed = tenths_[port.name];
    // A new port's entry starts at 0, so nothing is printed below 10 %. A jump from 9 to 35 %
    // gives one line, with 35, and the next comes at 40.
    if (percent / 10 <= printed)
        return;
    printed = percent / 10;
    json object = PortHead("progress", port);
    object["done"] = port.done;
    object["count"] = port.count;
    object["percent"] = percent;
    WriteJsonLine(out_, object);
}

void JsonOutput::Finished(const PortView &port) {
    json object = PortHead("result", port);
    object["result"] = ResultKey(port.result);
    object["exit"] = ToInt(port.result);
    object["seconds"] = Rounded(port.seconds);
    object["resends"] = port.resends;
    object["blocks_acknowledged"] = port.done;
    object["reason"] = port.reason;
    object["file"] = file_.file;
    object["file_size"] = file_.size;
    object["file_sha256"] = file_.sha256;
    object["file_crc16"] = file_.crc16;
    object["image_size"] = file_.image_size;
    object["image_sha256"] = file_.image_sha256;
    object["image_format"] = file_.image_format;
    object["tool_version"] = ToolVersion();
    WriteJsonLine(out_, object);
}

void JsonOutput::Summary(const std::vector<PortView> &ports, ExitStatus overall,
                         const std::string &retry) {
    json results = json::array();
    int upgraded = 0;
    for (const PortView &port : ports) {
        upgraded += port.result == ExitStatus::Success;
        results.push_back(json{
            {"port", port.name}, {"result", ResultKey(port.result)}, {"exit", ToInt(port.result)}});
    }
    // The failed count is the rest of the ports, whatever kept them from Success.
    json object{{"event", "summary"},
                {"exit", ToInt(overall)},
                {"ports", results},
                {"upgraded", upgraded},
                {"failed", static_cast<int>(ports.size()) - upgraded}};
    object["retry"] = retry.empty() ? json(nullptr) : json(retry);
    WriteJsonLine(out_, object);
}

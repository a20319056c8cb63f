/*
 * Writes the catalogue as text for people, gathered whole and written once, or as one JSON line
 * per port, in the catalogue's order.
 */
#include "tools/flash/cli/list_output.h"

#include "platform/console/terminal.h"
#include "platform/console/text_width.h"
#include "tools/flash/cli/json_output.h"

#include <string>

void PrintPortList(std::FILE *out, const PortCatalogue &catalogue) {
    if (catalogue.Ports().empty()) {
        WriteText(out, "没有找到串口。\n");
        return;
    }
    std::string text;
    for (const PortEntry &entry : catalogue.Ports()) {
        std::string line =
            PadTo(entry.com ? "COM" + std::to_string(entry.com) : "-", 8) + entry.path;
        // A path equal to its device is not repeated; only one that differs shows where it leads.
        if (entry.device.empty())
            line += "（设备不存在）";
        else if (entry.device != entry.path)
            line += " -> " + entry.device;
        if (!entry.description.empty())
            line += "  " + entry.description;
        if (entry.usb.present)
            line += "  usb:" + entry.usb.vid + ":" + entry.usb.pid +
                    (entry.usb.serial.empty() ? "" : ":" + entry.usb.serial);
        text += line + "\n";
        // Eight spaces, the width the COM column is padded to, put these names under the path.
        for (const std::string &name : entry.by_id)
            text += "        " + name + "\n";
        for (const std::string &name : entry.by_path)
            text += "        " + name + "\n";
        if (entry.com == 0)
            text += "        没有 COM 号指向它：可在端口目录中建立链接 comN\n";
    }
    WriteText(out, text);
}

void PrintPortListJson(std::FILE *out, const PortCatalogue &catalogue) {
    // An empty catalogue writes no line here, where the text form says that no port was found.
    for (const PortEntry &entry : catalogue.Ports())
        WriteJsonLine(out, PortEntryJson(entry));
}

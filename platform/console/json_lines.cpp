#include "platform/console/json_lines.h"

#include "platform/console/terminal.h"

void WriteJsonLine(std::FILE *out, const nlohmann::json &object) {
    // Invalid UTF-8 (a file name, say) is replaced rather than thrown at.
    const std::string line =
        object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    WriteText(out, line + "\n");
}

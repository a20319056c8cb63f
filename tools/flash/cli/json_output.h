// --json: JSON Lines on stdout, one object a line, each with its "event": "start",
// "phase", "progress" (every 10 %), "result" per port (with the file's facts) and one "summary"; and for the other
// commands "port" (list), "version" and "verify".
#pragma once

#include "records/file_facts.h"
#include "tools/flash/gang/gang_report.h"
#include "tools/flash/ports/port_catalogue.h"

#include "platform/console/json_lines.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

nlohmann::json PortEntryJson(const PortEntry &entry);

class JsonOutput : public GangReport {
public:
    // `file`: the image each port's result names.
    explicit JsonOutput(std::FILE *out, FileFacts file = {}) : out_(out), file_(std::move(file)) {}

    void Started(const PortView &port) override;
    void PhaseChanged(const PortView &port) override;
    void Progressed(const PortView &port) override;
    void Finished(const PortView &port) override;
    void Summary(const std::vector<PortView> &ports, ExitStatus overall,
                 const std::string &retry) override;

private:
    std::FILE *out_;
    FileFacts file_;
    std::map<std::string, int> tenths_;
};

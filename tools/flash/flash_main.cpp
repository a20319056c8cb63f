// qz-flash: the command line for production lines. Upgrades the firmware of devices on
// several serial ports at once, one result and exit status per port; lists the ports; reads
// a device's version; checks a device's image against a file. No window, no Qt.
#include "platform/console/terminal.h"
#include "records/factory_db/factory_commands.h"
#include "records/reports/log_report.h"
#include "tools/flash/cli/command_line.h"
#include "tools/flash/cli/image_file.h"
#include "tools/flash/cli/json_output.h"
#include "tools/flash/cli/list_output.h"
#include "tools/flash/cli/people_output.h"
#include "tools/flash/cli/retry_command.h"
#include "tools/flash/gang/device_queries.h"
#include "tools/flash/gang/gang_runner.h"
#include "tools/flash/gang/journal_report.h"
#include "tools/flash/station/station_main.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

int Refuse(const std::string &reason) {
    WriteText(stderr, "qz-flash: " + reason + "\n");
    return ToInt(ExitStatus::BadInput);
}

// Resolves every named port, before any is opened. "" or the reason to refuse the run.
std::string ResolvePorts(const FlashRequest &request, std::vector<PortTarget> *targets) {
    const PortCatalogue catalogue(CatalogueRoots::FromEnvironment());
    for (const std::string &spec : request.ports) {
        PortTarget target;
        const std::string reason = ResolvePort(spec, catalogue, &target);
        if (!reason.empty())
            return reason;
        targets->push_back(target);
    }
    return SamePortTwice(*targets);
}

// People's text goes to stdout, or to stderr when stdout carries JSON Lines.
std::FILE *PeopleStream(const FlashRequest &request) {
    return request.json ? stderr : stdout;
}

int RunList(const FlashRequest &request) {
    const PortCatalogue catalogue(CatalogueRoots::FromEnvironment());
    if (request.json)
        PrintPortListJson(stdout, catalogue);
    else
        PrintPortList(stdout, catalogue);
    return ToInt(ExitStatus::Success);
}

int ReportQuery(const FlashRequest &request, const char *event, const QueryResult &result) {
    WriteText(PeopleStream(request), request.ports.front() + ": " + result.text + "\n");
    if (request.json) {
        nlohmann::json object{{"event", event},
                              {"port", request.ports.front()},
                              {"result", ResultKey(result.status)},
                              {"exit", ToInt(result.status)},
                              {"text", result.text}};
        if (result.answered && std::string(event) == "version") {
            object["model_code"] = result.model_code;
            object["version"] = result.version_byte;
        }
        if (result.answered && std::string(event) == "verify") {
            object["device_crc"] = result.device_crc;
            object["file_crc"] = result.file_crc;
            if (result.crc_span)
                object["crc_span"] = result.crc_span;
        }
        WriteJsonLine(stdout, object);
    }
    return ToInt(result.status);
}

int RunVersion(const FlashRequest &request) {
    std::vector<PortTarget> targets;
    if (const std::string reason = ResolvePorts(request, &targets); !reason.empty())
        return Refuse(reason);
    return ReportQuery(request, "version", ReadVersion(targets.front(), request.baud));
}

// With --log: the journal opened (and created) before any port is; "" or the reason.
std::string OpenJournal(const FlashRequest &request, Journal *journal) {
    return request.log_path.empty() ? "" : journal->Open(request.log_path);
}

// What a run that writes or checks an image starts from.
struct PreparedRun {
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    FileFacts file;
    Journal journal;
    std::vector<PortTarget> targets;
};

// The image loaded, the journal opened (with --log) and the ports resolved, in that order:
// "" or the first reason to refuse the run.
std::string PrepareRun(const FlashRequest &request, PreparedRun *run) {
    if (std::string reason = LoadImageFile(request, run->image.get(), &run->file); !reason.empty())
        return reason;
    if (std::string reason = OpenJournal(request, &run->journal); !reason.empty())
        return reason;
    return ResolvePorts(request, &run->targets);
}

int RunVerify(const FlashRequest &request) {
    PreparedRun run;
    if (const std::string reason = PrepareRun(request, &run); !reason.empty())
        return Refuse(reason);
    const auto start = std::chrono::steady_clock::now();
    const auto started = std::chrono::system_clock::now();
    const QueryResult result =
        VerifyImage(run.targets.front(), request.baud, *run.image, request.any_block_size);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const int status = ReportQuery(request, "verify", result);
    if (request.log_path.empty())
        return status;
    const AttemptRecord record =
        VerifyRecord(request, run.file, run.targets.front(), result, started, took.count());
    return StatusAfterJournal(status, AppendRecord(run.journal, record, stderr));
}

int RunUpgrade(const FlashRequest &request) {
    PreparedRun run;
    if (const std::string reason = PrepareRun(request, &run); !reason.empty())
        return Refuse(reason);

    ReportFanOut report;
    std::FILE *people = PeopleStream(request);
    report.Add(std::make_unique<PeopleOutput>(people, IsTerminal(people)));
    if (request.json)
        report.Add(std::make_unique<JsonOutput>(stdout, run.file));
    JournalReport *records = nullptr;
    if (!request.log_path.empty()) {
        auto journal_report =
            std::make_unique<JournalReport>(run.journal, RunRecord(request, run.file), stderr);
        records = journal_report.get();
        report.Add(std::move(journal_report));
    }

    GangSettings settings;
    settings.port.baud = request.baud;
    settings.port.deadline_s = request.deadline_s;
    settings.port.engine = RequestedEngine(request);
    settings.fail_fast = request.fail_fast;

    Waker waker;
    const StopSignals signals(waker); // until the summary is out
    int stop_signal = 0;
    const std::vector<PortView> ports =
        RunGang(run.targets, *run.image, settings, report, waker, signals, &stop_signal);
    const ExitStatus overall = OverallStatus(ports, stop_signal);
    std::vector<std::string> failed;
    for (const PortView &port : ports)
        if (port.result != ExitStatus::Success)
            failed.push_back(port.name);
    report.Summary(ports, overall, failed.empty() ? "" : RetryCommand(request, failed));
    return StatusAfterJournal(ToInt(overall), !records || records->AllWritten());
}

// With --factory-db: the run's records, now in the journal, are sent on for a few seconds at
// most; what is not sent waits there for the next run or a station's forwarder.
int ForwardingAfter(const FlashRequest &request, int status) {
    if (!request.factory_db.empty() && status != ToInt(ExitStatus::BadInput) &&
        status != ToInt(ExitStatus::Interrupted))
        ForwardAfterRun(request.factory_db, request.log_path, 5);
    return status;
}

int RunFactoryLog(const LogRequest &request) {
    std::vector<AttemptRecord> records;
    if (const std::string reason = ReadFactoryRecords(request.factory_db, request.filter, &records);
        !reason.empty()) {
        WriteText(stderr, "qz-flash: " + reason + "\n");
        return ToInt(ExitStatus::BadInput); // as for a journal that cannot be read
    }
    return ShowLog(request, records);
}

} // namespace

int main(int argc, char **argv) {
    PrepareStandardStreams();
    std::vector<std::string> words = Utf8Arguments(argc, argv);
    std::vector<char *> arguments;
    for (std::string &word : words)
        arguments.push_back(word.data());
    FlashRequest request;
    std::string message, help;
    const int parsed = ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(),
                                        &request, &message, &help);
    if (!help.empty()) {
        // Asked for, it is the output; shown for a command line that names no command, it
        // goes where the reasons for refusing one go.
        WriteText(parsed == 0 ? stdout : stderr, help);
        if (arguments.size() < 2)
            KeepOwnConsoleUntilAKey(); // a double-click's window, read before it closes
        return parsed;
    }
    if (parsed >= 0)
        return Refuse(message);
    const std::string &factory_db =
        request.command == FlashCommand::Log ? request.log.factory_db : request.factory_db;
    // forward is nothing without a database: a build without one says so even with no URL.
    if (!factory_db.empty() || request.command == FlashCommand::Forward) {
        if (const std::string reason = CheckFactoryDb(factory_db); !reason.empty())
            return Refuse(reason);
        if (const std::string warning = PasswordInArgumentsWarning(factory_db);
            !warning.empty() && !request.factory_db_from_environment)
            WriteText(stderr, "qz-flash: " + warning + "\n");
    }
    switch (request.command) {
    case FlashCommand::List:
        return RunList(request);
    case FlashCommand::Version:
        return RunVersion(request);
    case FlashCommand::Upgrade:
        return ForwardingAfter(request, RunUpgrade(request));
    case FlashCommand::Verify:
        return ForwardingAfter(request, RunVerify(request));
    case FlashCommand::Log:
        return request.log.factory_db.empty() ? RunLog(request.log) : RunFactoryLog(request.log);
    case FlashCommand::Forward:
        return RunForward(request.factory_db, request.log_path, request.forward_wait_s);
    case FlashCommand::Station:
        return RunStationCommand(request);
    }
    return ToInt(ExitStatus::BadInput);
}

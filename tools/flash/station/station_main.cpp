#include "tools/flash/station/station_main.h"

#include "platform/console/terminal.h"
#include "records/journal_file.h"
#include "tools/flash/cli/image_file.h"
#include "tools/flash/station/station_forwarding.h"
#include "tools/flash/station/station_loop.h"

#include <memory>

namespace {

constexpr double kLastForwardSeconds = 3;

int Refuse(const std::string &reason) {
    WriteText(stderr, "qz-flash: " + reason + "\n");
    return ToInt(ExitStatus::BadInput);
}

// A slot named in a form that can never resolve (not merely empty, or matching several
// adapters, now) is refused; one whose number moves with other adapters is warned of.
std::string CheckSlotNames(const std::vector<std::string> &slots) {
    const PortCatalogue catalogue(CatalogueRoots::FromEnvironment());
    for (const std::string &slot : slots) {
        PortTarget target;
        if (const std::string reason = ResolvePort(slot, catalogue, &target);
            !reason.empty() && !target.ambiguous)
            return reason;
        if (const std::string warning = MovingNumberWarning(slot, catalogue); !warning.empty())
            WriteText(stderr, "qz-flash: " + warning + "\n");
    }
    return "";
}

} // namespace

int RunStationCommand(const FlashRequest &request) {
    const auto image = std::make_unique<FirmwareImage>();
    if (const std::string reason = LoadImageFile(request.file, request.block_size, image.get());
        !reason.empty())
        return Refuse(reason);
    if (const std::string reason = CheckSlotNames(request.ports); !reason.empty())
        return Refuse(reason);
    SlotWatch watch(request.ports);
    if (const std::string reason = SlotsNamedTwice(request.ports, watch.Look()); !reason.empty())
        return Refuse(reason);
    Journal journal;
    // Without its record an attempt is worse than none: no journal, no station.
    if (const std::string reason = journal.Open(request.log_path.empty() ? DefaultJournalPath() : request.log_path); !reason.empty())
        return Refuse(reason);

    StationSettings settings;
    settings.slots = request.ports;
    settings.slot.baud = request.baud;
    settings.slot.model = request.model;
    settings.slot.engine = RequestedEngine(request);
    settings.record = StationRecord(request, *image);

    int exit = 0;
    {
        StationFanOut report;
        std::FILE *people = request.json ? stderr : stdout;
        report.Add(std::make_unique<StationPeople>(people, IsTerminal(people)));
        if (request.json)
            report.Add(std::make_unique<StationJson>(stdout));
        // The station never waits on the database: its records go there in the background.
        if (!request.factory_db.empty())
            report.Add(std::make_unique<StationForwarding>(
                StartForwarding(request.factory_db, journal.Path()), report));
        exit = RunStation(settings, *image, watch, journal, report);
    }
    // The last records get a moment to reach the database; what does not waits in the
    // journal for the next run.
    if (!request.factory_db.empty())
        ForwardAfterRun(request.factory_db, journal.Path(), kLastForwardSeconds);
    return exit;
}

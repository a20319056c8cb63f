// The ports this tool can use, found without opening any, and the resolution of what the
// user names a port by to the COM number the port layer opens. On Linux: the device nodes of
// the serial families and the COM links of the port folder, with each USB adapter's ids and
// serial number from sysfs and its /dev/serial/by-id and by-path names (posix/). On Windows:
// the COM ports the device manager knows, with their friendly names and USB ids (windows/).
#pragma once

#include "records/exit_status.h"

#include <map>
#include <string>
#include <vector>

struct UsbDetails {
    bool present = false;
    std::string vid, pid, serial; // as the system gives them: "0403", "6001", "A12B3C"
};

struct PortEntry {
    int com = 0;             // the COM number that opens it; 0 when none leads to it
    std::string path;        // the node (or the COM link) it was found by
    std::string device;      // the device node it resolves to; "" for a link whose device is gone
    std::string description; // the system's name for it ("USB Serial Port (COM7)"); "" if none
    UsbDetails usb;
    std::vector<std::string> by_id, by_path; // the /dev/serial/... links leading to it
};

// Where the catalogue looks on Linux: the device folder and sysfs. A test fixture of real
// folders and links stands in for both (QZ_FLASH_DEV_ROOT, QZ_FLASH_SYS_ROOT); the port
// layer numbers COM ports in the same device folder. Every sysfs read goes through `sys`.
// Windows asks the device manager and the registry, and takes no roots.
struct CatalogueRoots {
    std::string dev = "/dev";
    std::string sys = "/sys";
    static CatalogueRoots FromEnvironment();
};

class PortCatalogue {
public:
    explicit PortCatalogue(const CatalogueRoots &roots);

    // By COM number, those without one last.
    const std::vector<PortEntry> &Ports() const { return ports_; }
    // Every COM number that leads somewhere, with the device it resolves to ("" when its
    // link dangles), as the port layer resolves it.
    const std::map<int, std::string> &ComDevices() const { return com_devices_; }
    // The lowest COM number that leads to `device` (canonical); 0 when none does.
    int ComFor(const std::string &device) const;

private:
    void SortByCom();

    std::vector<PortEntry> ports_;
    std::map<int, std::string> com_devices_;
};

// A port as named, and where it leads.
struct PortTarget {
    std::string spec;   // as the user wrote it
    int com = 0;        // 0 when it could not be resolved
    std::string device; // canonical, "" when unknown
    std::string reason; // why it could not be resolved
    bool ambiguous = false; // a pattern matching several adapters; `reason` names them
};

// The forms a port may be named by here, for the help text.
extern const char kPortForms[];

// Resolves one port. Returns "" or, for input that is wrong whatever is plugged in (an
// unknown form, a pattern matching several devices), the one-line reason. A port that is
// merely missing resolves to a target with com 0 and a reason: it fails alone, exit 3. A
// pattern matching several devices also marks the target ambiguous, for a caller to whom
// that is only how things stand now (a station's slot).
std::string ResolvePort(const std::string &spec, const PortCatalogue &catalogue,
                        PortTarget *target);
// "" when no two targets are the same port, else the reason.
std::string SamePortTwice(const std::vector<PortTarget> &targets);

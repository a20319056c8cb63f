#include "tools/flash/ports/port_catalogue.h"

#include "platform/win32/utf16.h"
#include "serial/port_control.h"
#include "serial/windows/port_devices.h"
#include "tools/flash/ports/port_forms.h"
#include "tools/flash/ports/windows/device_ids.h"

#include <algorithm>

#include <cfgmgr32.h>

namespace {

std::string Upper(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string DeviceName(int com) {
    return "\\\\.\\COM" + std::to_string(com);
}

// "COM7" (a port name as the registry holds it) to 7; 0 for "LPT1" and the like.
int ComOf(const std::string &name) {
    const int com = port_forms::ComNumber(name);
    return com <= MAX_PORT_NUMBER ? com : 0;
}

// A string property of a device; "" when it has none. REG_MULTI_SZ gives its first string.
std::wstring Property(HDEVINFO set, SP_DEVINFO_DATA &device, DWORD property) {
    wchar_t buffer[1024] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr,
                                           reinterpret_cast<BYTE *>(buffer),
                                           sizeof buffer - sizeof(wchar_t), nullptr))
        return {};
    return buffer;
}

std::string InstanceId(DEVINST instance) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    return CM_Get_Device_IDW(instance, id, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS ? Utf8(id) : "";
}

UsbDetails UsbOf(HDEVINFO set, SP_DEVINFO_DATA &device) {
    const std::string id = InstanceId(device.DevInst);
    UsbDetails usb = device_ids::UsbIds(Utf8(Property(set, device, SPDRP_HARDWAREID)), id);
    if (!usb.present)
        return usb;
    DEVINST holder = device.DevInst;
    if (device_ids::PlaceOfSerial(id) == device_ids::SerialPlace::Parent &&
        CM_Get_Parent(&holder, device.DevInst, 0) != CR_SUCCESS)
        return usb;
    usb.serial = device_ids::SerialNumber(InstanceId(holder));
    return usb;
}

// A new entry for the port named, or null when the name is no COM port or the port is listed
// already (a device of two kinds, a port both the device manager and the registry know).
PortEntry *NewEntry(const std::string &name, std::vector<PortEntry> &ports) {
    const int com = ComOf(name);
    if (com == 0 || std::any_of(ports.begin(), ports.end(),
                                [com](const PortEntry &e) { return e.com == com; }))
        return nullptr;
    PortEntry &entry = ports.emplace_back();
    entry.com = com;
    entry.path = entry.device = DeviceName(com);
    return &entry;
}

} // namespace

const char kPortForms[] = "COM7 or \\\\.\\COM7, or usb:VID:PID[:SERIAL]\n"
                          "(hexadecimal ids, e.g. usb:0403:6001:A12B3C)";
const char kSlotForms[] = "COM7 or usb:VID:PID:SERIAL";

CatalogueRoots CatalogueRoots::FromEnvironment() {
    return CatalogueRoots{};
}

PortCatalogue::PortCatalogue(const CatalogueRoots &) {
    // The device manager's ports with their names and USB ids first...
    ForEachPortDevice([this](HDEVINFO set, SP_DEVINFO_DATA &device, const std::string &name) {
        PortEntry *entry = NewEntry(name, ports_);
        if (!entry)
            return;
        entry->description = Utf8(Property(set, device, SPDRP_FRIENDLYNAME));
        if (entry->description.empty())
            entry->description = Utf8(Property(set, device, SPDRP_DEVICEDESC));
        entry->usb = UsbOf(set, device);
    });
    // ...then those only the registry announces, of which nothing more is known.
    for (const std::string &name : AnnouncedPortNames())
        NewEntry(name, ports_);
    for (const PortEntry &entry : ports_)
        com_devices_[entry.com] = entry.device;
    SortByCom();
}

namespace port_forms {

int ComNumber(const std::string &spec) {
    std::string name = Upper(spec);
    if (name.rfind("\\\\.\\", 0) == 0)
        name.erase(0, 4);
    return ComNumberOf(name);
}

std::string ComDevice(int com) {
    return DeviceName(com);
}

std::string ResolveOther(const std::string &spec, const PortCatalogue &, PortTarget *) {
    return "无法识别的端口：" + spec + "（应为 COM7、\\\\.\\COM7 或 usb:VID:PID[:SERIAL]）";
}

std::string NoComNumberReason(const std::string &spec, const std::string &device) {
    // Every port the catalogue lists on Windows has its COM number.
    return "没有 COM 号指向 " + spec + "（" + device + "）";
}

} // namespace port_forms

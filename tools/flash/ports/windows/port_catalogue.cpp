#include "tools/flash/ports/port_catalogue.h"

#include "platform/win32/utf16.h"
#include "serial/port_control.h"
#include "tools/flash/ports/port_forms.h"
#include "tools/flash/ports/windows/device_ids.h"

#include <algorithm>

// clang-format off
#include <windows.h>
#include <initguid.h> // before devguid.h: the class GUIDs are defined here
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

namespace {

// GUID_DEVINTERFACE_COMPORT, which <winioctl.h> only declares (<windows.h> has included it
// before <initguid.h> could make it a definition).
constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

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

// The port name ("COM7") from the device's own registry key, which the port driver writes.
std::string PortName(HDEVINFO set, SP_DEVINFO_DATA &device) {
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const LONG read =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(name), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? Utf8(name) : "";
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

// Every present device of a class (or with an interface) that the device manager knows,
// with a COM port name: a USB adapter, a built-in UART, a Bluetooth link, a modem.
void AddDevices(const GUID &guid, DWORD flags, std::vector<PortEntry> &ports) {
    const HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | flags);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        const std::string name = PortName(set, device);
        const int com = ComOf(name);
        if (com == 0 || std::any_of(ports.begin(), ports.end(),
                                    [&](const PortEntry &e) { return e.com == com; }))
            continue;
        PortEntry entry;
        entry.com = com;
        entry.path = entry.device = DeviceName(com);
        entry.description = Utf8(Property(set, device, SPDRP_FRIENDLYNAME));
        if (entry.description.empty())
            entry.description = Utf8(Property(set, device, SPDRP_DEVICEDESC));
        entry.usb = UsbOf(set, device);
        ports.push_back(entry);
    }
    SetupDiDestroyDeviceInfoList(set);
}

// The serial ports the drivers announce in HARDWARE\DEVICEMAP\SERIALCOMM, for those the
// device manager does not list (an old driver's, or Wine's ports, which have no device
// node). Reading the registry opens no port.
void AddAnnouncedPorts(std::vector<PortEntry> &ports) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        wchar_t value_name[256] = {};
        wchar_t data[64] = {};
        DWORD name_length = 255, size = sizeof data - sizeof(wchar_t), type = 0;
        const LONG read = RegEnumValueW(key, index, value_name, &name_length, nullptr, &type,
                                        reinterpret_cast<BYTE *>(data), &size);
        if (read == ERROR_NO_MORE_ITEMS)
            break;
        if (read != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const int com = ComOf(Utf8(data));
        if (com == 0 || std::any_of(ports.begin(), ports.end(),
                                    [&](const PortEntry &e) { return e.com == com; }))
            continue;
        PortEntry entry;
        entry.com = com;
        entry.path = entry.device = DeviceName(com);
        ports.push_back(entry);
    }
    RegCloseKey(key);
}

} // namespace

const char kPortForms[] = "COM7 or \\\\.\\COM7, or usb:VID:PID[:SERIAL]\n"
                          "(hexadecimal ids, e.g. usb:0403:6001:A12B3C)";
const char kSlotForms[] = "COM7 or usb:VID:PID:SERIAL";

CatalogueRoots CatalogueRoots::FromEnvironment() {
    return CatalogueRoots{};
}

PortCatalogue::PortCatalogue(const CatalogueRoots &) {
    AddDevices(GUID_DEVCLASS_PORTS, 0, ports_);
    // Ports of other classes (a USB modem's CDC port) offer the COM port interface.
    AddDevices(kComPortInterface, DIGCF_DEVICEINTERFACE, ports_);
    AddAnnouncedPorts(ports_);
    for (const PortEntry &entry : ports_)
        com_devices_[entry.com] = entry.device;
    SortByCom();
}

namespace port_forms {

int ComNumber(const std::string &spec) {
    std::string name = Upper(spec);
    if (name.rfind("\\\\.\\", 0) == 0)
        name.erase(0, 4);
    if (name.size() < 4 || name.size() > 4 + 9 || name.compare(0, 3, "COM") != 0 || name[3] == '0')
        return 0;
    int com = 0;
    for (size_t at = 3; at < name.size(); ++at) {
        if (!std::isdigit(static_cast<unsigned char>(name[at])))
            return 0;
        com = com * 10 + (name[at] - '0');
    }
    return com;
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

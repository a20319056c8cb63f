/*
 * Collects port names by two independent routes, device enumeration through SetupAPI and the
 * values of one registry key, and turns a name into its number. The routes can overlap and neither
 * removes duplicates, so a caller that wants each port once must merge them. A device set or key
 * that cannot be opened yields no names and no error.
 */
#include "serial/windows/port_devices.h"

#include "platform/win32/utf16.h"

// clang-format off
#include <initguid.h> // before devguid.h: the class GUIDs are defined here
#include <devguid.h>
// clang-format on

namespace {

// GUID_DEVINTERFACE_COMPORT, which <winioctl.h> only declares (<windows.h> has included it
// before <initguid.h> could make it a definition).
constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// The port name ("COM7") from the device's own registry key, which the port driver writes.
std::string PortName(HDEVINFO set, SP_DEVINFO_DATA &device) {
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[64] = {};
    // One wide character is held back, so the zeroed buffer stays terminated even when the stored
    // value has no null.
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const LONG read =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(name), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? Utf8(name) : "";
}

void VisitDevices(const GUID &guid, DWORD flags, const PortDeviceVisitor &visit) {
    const HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | flags);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    // SetupAPI requires the structure's size here before it fills it in.
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        const std::string name = PortName(set, device);
        if (!name.empty())
            visit(set, device, name);
    }
    // The set ends here, so a visitor must not keep the handle it was given.
    SetupDiDestroyDeviceInfoList(set);
}

} // namespace

void ForEachPortDevice(const PortDeviceVisitor &visit) {
    VisitDevices(GUID_DEVCLASS_PORTS, 0, visit);
    VisitDevices(kComPortInterface, DIGCF_DEVICEINTERFACE, visit);
}

std::vector<std::string> AnnouncedPortNames() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t value_name[256] = {};
        wchar_t data[64] = {};
        // The name length counts characters but the data size counts bytes; both leave room for a
        // null.
        DWORD name_length = 255, size = sizeof data - sizeof(wchar_t), type = 0;
        const LONG read = RegEnumValueW(key, index, value_name, &name_length, nullptr, &type,
                                        reinterpret_cast<BYTE *>(data), &size);
        if (read == ERROR_NO_MORE_ITEMS)
            break;
        if (read == ERROR_SUCCESS && type == REG_SZ)
            names.push_back(Utf8(data));
    }
    RegCloseKey(key);
    return names;
}

int ComNumberOf(const std::string &name) {
    // At most nine digits pass, so the sum below stays within an int.
    if (name.size() < 4 || name.size() > 3 + 9 || name.compare(0, 3, "COM") != 0 || name[3] == '0')
        return 0;
    int com = 0;
    for (size_t at = 3; at < name.size(); ++at) {
        if (name[at] < '0' || name[at] > '9')
            return 0;
        // For "COM12", `com` goes from 1 to 1 * 10 + 2 = 12.
        com = com * 10 + (name[at] - '0');
    }
    return com;
}

// qz-flash's reading of the device manager's ids, with the ids that real adapters and
// drivers give (Wine lists no serial port in the device manager, so nothing else here
// exercises it): vendor and product ids, and where the serial number is.
#include "tools/flash/ports/windows/device_ids.h"

#include <gtest/gtest.h>

#include <ostream>

namespace windows_test {
namespace {

struct IdsCase {
    const char *name;
    const char *hardware_id;
    const char *instance_id;
    bool usb;
    const char *vid, *pid;
    device_ids::SerialPlace place;
    const char *serial; // of the instance id itself
};

void PrintTo(const IdsCase &row, std::ostream *out) {
    *out << row.name;
}

using device_ids::SerialPlace;

const IdsCase kCases[] = {
    {"FtdiWithWindowsDriver", "USB\\VID_0403&PID_6001&REV_0600", "USB\\VID_0403&PID_6001\\A12B3C",
     true, "0403", "6001", SerialPlace::Own, "A12B3C"},
    {"FtdiWithItsOwnDriver", "FTDIBUS\\COMPORT&VID_0403&PID_6001",
     "FTDIBUS\\VID_0403+PID_6001+A12B3CA\\0000", true, "0403", "6001", SerialPlace::Own, "A12B3C"},
    {"NoSerialNumberMadeUpPart", "USB\\VID_1A86&PID_7523&REV_0264",
     "USB\\VID_1A86&PID_7523\\5&2A1B3C4D&0&2", true, "1A86", "7523", SerialPlace::Own, ""},
    {"InterfaceOfACompositeDevice", "USB\\VID_2341&PID_8036&REV_0100&MI_00",
     "USB\\VID_2341&PID_8036&MI_00\\6&3A1B2C3D&0&0000", true, "2341", "8036", SerialPlace::Parent,
     ""},
    {"LowerCaseIds", "usb\\vid_10c4&pid_ea60&rev_0100", "usb\\vid_10c4&pid_ea60\\0001", true,
     "10C4", "EA60", SerialPlace::Own, "0001"},
    {"IdsOnlyInTheInstanceId", "", "USB\\VID_067B&PID_2303\\7&1F2E3D4C&0&1", true, "067B", "2303",
     SerialPlace::Own, ""},
    {"BuiltInUart", "ACPI\\PNP0501", "ACPI\\PNP0501\\1", false, "", "", SerialPlace::Own, "1"},
    {"TruncatedId", "USB\\VID_04", "USB\\VID_04", false, "", "", SerialPlace::Own, ""},
};

class DeviceIds : public testing::TestWithParam<IdsCase> {};

TEST_P(DeviceIds, GiveTheUsbIdsAndTheSerialNumber) {
    const IdsCase &row = GetParam();
    const UsbDetails usb = device_ids::UsbIds(row.hardware_id, row.instance_id);
    EXPECT_EQ(usb.present, row.usb);
    EXPECT_EQ(usb.vid, row.vid);
    EXPECT_EQ(usb.pid, row.pid);
    EXPECT_EQ(device_ids::PlaceOfSerial(row.instance_id), row.place);
    EXPECT_EQ(device_ids::SerialNumber(row.instance_id), row.serial);
}

INSTANTIATE_TEST_SUITE_P(Ids, DeviceIds, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DeviceIds, ACompositeDevicesSerialNumberIsInItsParentsId) {
    // The parent of "USB\VID_2341&PID_8036&MI_00\..." is the device itself.
    EXPECT_EQ(device_ids::SerialNumber("USB\\VID_2341&PID_8036\\8543932313535"), "8543932313535");
}

} // namespace
} // namespace windows_test

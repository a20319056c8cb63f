// The version information of the module: Chinese (Simplified, PRC), Unicode code page.
#include "res/module_resources.h"

namespace {
const AfxVersionString Strings[] = {
    {"FileDescription", "QZ-Firmware upgrade"}, {"FileVersion", "2.0.0.4"},
    {"InternalName", "QZ-Firmware upgrade"},    {"OriginalFilename", "QZ-Firmware upgrade"},
    {"ProductName", "QZ-Firmware upgrade"},     {"ProductVersion", "2.0.0.4"},
};
} // namespace

const AfxVersionInfo VersionInfo = {
    {2, 0, 0, 4}, {2, 0, 0, 4}, 0x3Fu,      VS_FF_NONE, VOS__WINDOWS32,
    VFT_APP,      VFT2_UNKNOWN, "080404b0", Strings,    sizeof Strings / sizeof Strings[0],
    0x0804,       1200,
};

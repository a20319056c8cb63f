// The version information of the module: Chinese (Simplified, PRC), Unicode code page.
#include "res/module_resources.h"
#include "res/version.h"

namespace {
// The row count is taken from this array, so a row can be added here alone.
const AfxVersionString Strings[] = {
    {"FileDescription", QZ_PRODUCT_NAME}, {"FileVersion", QZ_VERSION_TEXT},
    {"InternalName", QZ_PRODUCT_NAME},    {"OriginalFilename", QZ_PRODUCT_NAME},
    {"ProductName", QZ_PRODUCT_NAME},     {"ProductVersion", QZ_VERSION_TEXT},
};
} // namespace

// QZ_VERSION_NUMBERS expands to four values, 2, 0, 0, 4. QZ_VERSION_TEXT is a separate macro, so
// both must change together.
const AfxVersionInfo VersionInfo = {
    {QZ_VERSION_NUMBERS},
    {QZ_VERSION_NUMBERS},
    QZ_FILE_FLAGS_MASK,
    VS_FF_NONE,
    VOS__WINDOWS32,
    VFT_APP,
    VFT2_UNKNOWN,
    QZ_VERSION_BLOCK_KEY,
    Strings,
    sizeof Strings / sizeof Strings[0],
    QZ_VERSION_LANGUAGE,
    QZ_VERSION_CODE_PAGE,
};

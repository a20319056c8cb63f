// The module's version and names, read by both the framework's tables (version_info.cpp)
// and the Windows resource compiler (qz-firmware-upgrade.rc): plain macros only.
#pragma once

#define QZ_VERSION_NUMBERS 2, 0, 0, 4
#define QZ_VERSION_TEXT "2.0.0.4"
#define QZ_PRODUCT_NAME "QZ-Firmware upgrade"
// Chinese (Simplified, PRC) in the Unicode code page: the string block's key and the
// translation it names.
#define QZ_VERSION_BLOCK_KEY "080404b0"
#define QZ_VERSION_LANGUAGE 0x0804
#define QZ_VERSION_CODE_PAGE 1200
#define QZ_FILE_FLAGS_MASK 0x3F

// Which names CreateFileA takes for a serial port.
#pragma once

namespace win32_linux::detail {

// "COM7" or the device-namespace form "\\.\COM7", letters in any case; the number must
// be positive and written without leading zeros. Gives the number, or 0 for other names.
int ParseComName(const char *name);

} // namespace win32_linux::detail

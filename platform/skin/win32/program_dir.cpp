// The running program's folder on Windows: the system names the module's file.
#include "platform/skin/skin_path.h"

#include <windows.h>

#include <vector>

std::filesystem::path RunningProgramDir() {
    std::vector<wchar_t> name(32768);
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0 || length >= name.size())
        return std::filesystem::path();
    return std::filesystem::path(std::wstring(name.data(), length)).parent_path();
}

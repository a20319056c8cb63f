#include "serial/open_failure.h"

#include <cstdio>

const char kPortOutOfRange[] = "端口号超出范围：只能使用 COM1 到 COM1024。";
const char kBadBaudRate[] = "波特率无效：请从列表中选择，或输入一个正整数。";
// What a refused open means differs by system (serial/posix/, serial/windows/).
extern const char kNoPermission[];

namespace {

// What went wrong and what the user can do about it.
const char kNoSuchPort[] = "找不到该串口：设备不存在或已被拔出。";
const char kPortInUse[] = "串口已被其他程序占用：请先关闭占用它的程序。";
const char kUnmadeBaudRate[] = "波特率 %u 无法设置：该串口不支持这个速率，请选择较低的波特率。";
const char kOtherFailure[] = "串口无法打开：请检查设备和连接后重试。";

} // namespace

std::string OpenFailureReason(DWORD error, uint32_t rate) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
        return kNoSuchPort;
    case ERROR_SHARING_VIOLATION:
        return kPortInUse;
    case ERROR_ACCESS_DENIED:
        return kNoPermission;
    case ERROR_INVALID_PARAMETER: {
        // The line refused its settings; of those the rate is the only one the user chose.
        char text[160];
        std::snprintf(text, sizeof text, kUnmadeBaudRate, static_cast<unsigned>(rate));
        return text;
    }
    default:
        return kOtherFailure;
    }
}

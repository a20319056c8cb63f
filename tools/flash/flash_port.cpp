#include "tools/flash/flash_port.h"

#include "serial/port_control.h"

#include <cstdio>

namespace {

// The window's reasons, word for word, so a line worker reads what the window would show.
const char kNoSuchPort[] = "找不到该串口：设备不存在或已被拔出。";
const char kPortInUse[] = "串口已被其他程序占用：请先关闭占用它的程序。";
const char kNoPermission[] = "没有权限：请把当前用户加入 dialout 组后重新登录。";
const char kUnmadeBaudRate[] = "波特率 %u 无法设置：该串口不支持这个速率，请选择较低的波特率。";
const char kPortOutOfRange[] = "端口号超出范围：只能使用 COM1 到 COM1024。";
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
        char text[160];
        std::snprintf(text, sizeof text, kUnmadeBaudRate, static_cast<unsigned>(rate));
        return text;
    }
    default:
        return kOtherFailure;
    }
}

std::string FlashPort::Open(int com, uint32_t baud) {
    if (com < 1 || com > MAX_PORT_NUMBER)
        return kPortOutOfRange;
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    port = com;
    if (!open())
        return OpenFailureReason(GetLastError(), baud);
    return "";
}

void FlashPort::notify() {
    data_waiting_ = true;
    waker_.Wake();
}

bool FlashPort::Lost() {
    if (com_handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD errors = 0;
    COMSTAT status{};
    // A hung-up line fails every call on the port; the next frame would fail just the same.
    return !ClearCommError(com_handle, &errors, &status) &&
           GetLastError() == ERROR_DEVICE_NOT_CONNECTED;
}

bool FlashPort::OutputPending() {
    if (com_handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(com_handle, &errors, &status) && status.cbOutQue > 0;
}

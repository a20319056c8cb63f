// What the Linux stand-in for the Windows calls offers beyond them: how the window
// framework receives posted messages, and which device a COM number leads to.
#pragma once

#ifndef _WIN32
#include "win32.h"

#include <string>

namespace win32_linux {

// Receives the messages PostMessageA posts to a registered window. Called on the posting
// thread; it must only queue the message for the window's own thread.
using MessageSink = void (*)(void *context, UINT message, WPARAM wparam, LPARAM lparam);

void RegisterWindow(HWND window, MessageSink sink, void *context);
// Once this returns, no sink call for the window runs or will run.
void UnregisterWindow(HWND window);

// The folder whose links "comN" claim COM numbers:
// ${XDG_CONFIG_HOME:-$HOME/.config}/qz-firmware-upgrade/ports
std::string PortDirectory();

// The device path COMn resolves to, or "" when the number names no device.
std::string ComDevicePath(int port);

} // namespace win32_linux
#endif

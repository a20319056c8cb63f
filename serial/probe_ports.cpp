#include "serial/port_control.h"

#include "platform/win32/win32.h"

#include <cstdio>

int ProbePorts(uint8_t presence[PROBE_PORT_COUNT]) {
    int found = 0;
    char name[32];
    for (int port = 1; port <= PROBE_PORT_COUNT; ++port) {
        // The same name form as the port classes use, so what is listed is what opens.
        std::snprintf(name, sizeof name, "\\\\.\\COM%d", port);
        // Exclusive, like the real open: a port another program holds counts as absent.
        HANDLE handle =
            CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            presence[port - 1] = 0;
            continue;
        }
        presence[port - 1] = 1;
        CloseHandle(handle);
        ++found;
    }
    return found;
}

// Which failures of a call on an open port mean that the port's device has gone: the errors
// the system's serial drivers give once an adapter is pulled out, powered off or its line
// hung up. On Linux our stand-in for the calls maps errno onto these (EIO, ENXIO, a hang-up).
#pragma once

#include "platform/win32/win32.h"

bool PortLostError(DWORD error);

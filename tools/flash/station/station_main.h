// qz-flash station: the command's checks before any port is opened, then the station.
#pragma once

#include "tools/flash/cli/command_line.h"

int RunStationCommand(const FlashRequest &request);

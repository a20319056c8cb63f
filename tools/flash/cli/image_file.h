// The firmware file, loaded once into the image every port's session sends: the checks a
// file must pass before any port is opened, each failure a one-line reason.
#pragma once

#include "operations/firmware_image.h"
#include "records/file_facts.h"
#include "tools/flash/cli/command_line.h"

#include <string>

// Loads the request's file into `image`, to be sent in blocks of its block size: as a raw
// image, or by the records of an Intel HEX or S-record file (its format and flash base from
// the request), and names the file and the image in *facts. Returns "" when loaded, else why
// not: missing, not a regular file, empty, too long, unreadable, or a record file refused
// with its line.
std::string LoadImageFile(const FlashRequest &request, FirmwareImage *image, FileFacts *facts);

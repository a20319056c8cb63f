// The firmware file, loaded once into the image every port's session sends: the checks a
// file must pass before any port is opened, each failure a one-line reason.
#pragma once

#include "operations/firmware_image.h"

#include <cstdint>
#include <string>

// Loads `path` into `image`, to be sent in blocks of `block_size`.
// Returns "" when loaded, else why not: missing, not a regular file, empty, too long for 128
// blocks, or unreadable.
std::string LoadImageFile(const std::string &path, uint16_t block_size, FirmwareImage *image);

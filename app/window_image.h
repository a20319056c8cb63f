// The window serves one port with one image: the image that the file choice loads and the
// session sends. Its bytes, length and block size are the window's ImageBuffer, ImageLength
// and BlockSize.
#pragma once

#include "operations/firmware_image.h"

extern FirmwareImage WindowImage;

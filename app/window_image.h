// The window serves one port with one image: the image that the file choice loads and the
// session sends, under the names the window has always given it.
#pragma once

#include "operations/firmware_image.h"

#include <cstdint>

extern FirmwareImage WindowImage;
extern uint8_t (&ImageBuffer)[IMAGE_BUFFER_SIZE];
// 0 = no image.
extern uint32_t &ImageLength;
// 1024 or 2048; follows the model list at file choice and port opening.
extern uint16_t &BlockSize;

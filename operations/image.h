// The firmware image held in memory and the block size it is sent in.
#pragma once

#include <cstdint>

constexpr uint32_t IMAGE_BUFFER_SIZE = 262144;
constexpr uint32_t MAX_IMAGE_BLOCKS = 128;

// Zero-filled before every load: the last block's tail is sent from this fill.
extern uint8_t ImageBuffer[IMAGE_BUFFER_SIZE];
// 0 = no image.
extern uint32_t ImageLength;
// 1024 or 2048; follows the model list at file choice and port opening.
extern uint16_t BlockSize;

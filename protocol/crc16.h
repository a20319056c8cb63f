// The two checks of the serial frames: CRC-16/CCITT-FALSE for the host's commands and the
// 8-bit additive checksum for the device's replies (and the one host frame that uses it).
#pragma once

#include <cstdint>

// Starts afresh from 0xFFFF on every call; zero bytes give 0xFFFF.
uint16_t Crc16(const uint8_t *data, uint32_t length);
// Sum of the bytes modulo 256; zero bytes give 0.
uint8_t Sum8(const uint8_t *data, uint32_t length);

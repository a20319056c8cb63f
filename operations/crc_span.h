// Which bytes a device's CRC16 of its image covers. A boot loader hashes the image's own
// length, or the whole blocks it stored it in, zero fill included; a device whose block size
// is not known may have used either block size the tool sends in.
#pragma once

#include "operations/firmware_image.h"

#include <cstdint>
#include <optional>

enum class CrcSpan { Length, Blocks1024, Blocks2048 };

// The CRC16 of the image over `span`.
uint16_t SpanCrc(const FirmwareImage &image, CrcSpan span);
// The span whose CRC16 is `device_crc`, if any: the length, or the whole blocks of the image's
// own block size, or with `any_known_block_size` of either known block size.
std::optional<CrcSpan> MatchingSpan(const FirmwareImage &image, uint16_t device_crc,
                                    bool any_known_block_size);
// "length", "blocks-1024", "blocks-2048".
const char *CrcSpanName(CrcSpan span);

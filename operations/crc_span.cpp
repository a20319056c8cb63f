/*
 * Finds which stretch of an image a device hashed by recomputing the CRC16 over each candidate
 * stretch until one equals the device's value.
 */
#include "operations/crc_span.h"

#include "operations/enum_names.h"
#include "protocol/crc16.h"

#include <algorithm>

namespace {

uint32_t SpanLength(const FirmwareImage &image, CrcSpan span) {
    if (span == CrcSpan::Length)
        return image.length;
    const uint32_t block = span == CrcSpan::Blocks1024 ? 1024 : 2048;
    // Rounds up to whole blocks in 64 bits so the sum cannot wrap: 3000 bytes give 3072 with
    // 1024-byte blocks and 4096 with 2048-byte ones.
    const uint64_t whole = (uint64_t(image.length) + block - 1) / block * block;
    return static_cast<uint32_t>(std::min<uint64_t>(whole, IMAGE_BUFFER_SIZE));
}

} // namespace

uint16_t SpanCrc(const FirmwareImage &image, CrcSpan span) {
    return Crc16(image.bytes, SpanLength(image, span));
}

std::optional<CrcSpan> MatchingSpan(const FirmwareImage &image, uint16_t device_crc,
                                    bool any_known_block_size) {
    // With no bytes all spans are empty, and the CRC of nothing would otherwise be reported as a
    // match for Length.
    if (image.length == 0)
        return std::nullopt;
    const CrcSpan own = image.block_size == 2048 ? CrcSpan::Blocks2048 : CrcSpan::Blocks1024;
    // The order settles ties: an image of 2048 bytes has the same CRC over all three spans, and
    // Length is returned.
    for (const CrcSpan span : {CrcSpan::Length, CrcSpan::Blocks1024, CrcSpan::Blocks2048}) {
        const bool allowed = span == CrcSpan::Length || span == own || any_known_block_size;
        if (allowed && SpanCrc(image, span) == device_crc)
            return span;
    }
    return std::nullopt;
}

const char *CrcSpanName(CrcSpan span) {
    static const char *const kNames[] = {"length", "blocks-1024", "blocks-2048"};
    return EnumName(kNames, span, "length");
}

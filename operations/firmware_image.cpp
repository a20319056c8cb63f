#include "operations/firmware_image.h"

#include "operations/crc_span.h"

#include "protocol/crc16.h"

#include <cstring>

void FirmwareImage::Clear() {
    std::memset(bytes, 0, sizeof bytes);
    length = 0;
}

ImageLoad ReadWholeSource(ImageSource &source, uint64_t limit, std::string *content) {
    content->clear();
    uint64_t file_length = 0;
    if (!source.Length(&file_length))
        return ImageLoad::Unreadable;
    // Compared before narrowing, so that a file of 4 GiB and more cannot wrap to a small length.
    if (file_length >= limit)
        return ImageLoad::TooLong;
    // One byte more than the length is asked for; getting it means the file grew after its
    // length was taken.
    const uint32_t wanted = static_cast<uint32_t>(file_length) + 1;
    content->resize(wanted);
    uint32_t got = 0;
    if (!source.Read(reinterpret_cast<uint8_t *>(content->data()), wanted, &got) ||
        got != file_length) {
        content->clear();
        return ImageLoad::Unreadable;
    }
    content->resize(got);
    return ImageLoad::Loaded;
}

ImageLoad FirmwareImage::Load(ImageSource &source) {
    Clear();
    std::string content;
    const ImageLoad result = ReadWholeSource(source, Limit(), &content);
    return result == ImageLoad::Loaded && !Assign(content) ? ImageLoad::TooLong : result;
}

bool FirmwareImage::Assign(std::string_view content) {
    Clear();
    if (content.size() >= Limit())
        return false;
    std::memcpy(bytes, content.data(), content.size());
    length = static_cast<uint32_t>(content.size());
    return true;
}

uint16_t FirmwareImage::Crc() const {
    return Crc16(bytes, length);
}

uint16_t FirmwareImage::WholeBlocksCrc() const {
    const uint32_t span = BlockCount() * block_size;
    return Crc16(bytes, span <= IMAGE_BUFFER_SIZE ? span : IMAGE_BUFFER_SIZE);
}

bool FirmwareImage::CrcMatches(uint16_t device_crc) const {
    // A boot loader may hash the image's own length or the whole blocks it wrote, zero fill
    // included; either is the image. With no image the length's CRC is that of nothing,
    // which a device holding nothing gives too.
    return device_crc == Crc() || MatchingSpan(*this, device_crc, false).has_value();
}

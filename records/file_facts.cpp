/*
 * Gathers what identifies a firmware image: size and SHA-256 from the file's raw bytes, then CRC,
 * length and a second SHA-256 from the image, so either can be compared alone.
 */
#include "records/file_facts.h"

#include "records/system_facts.h"

FileFacts DescribeFile(const std::string &file, std::string_view content,
                       const FirmwareImage &image, ImageFormat format) {
    FileFacts facts;
    facts.file = file;
    facts.size = content.size();
    facts.sha256 = Sha256Hex(reinterpret_cast<const uint8_t *>(content.data()), content.size());
    facts.crc16 = image.Crc();
    facts.image_size = image.length;
    facts.image_sha256 = Sha256Hex(image.bytes, image.length);
    facts.image_format = FormatKey(format);
    return facts;
}

const char *ToolVersion() {
    return QZ_TOOL_VERSION;
}

/*
 * Gathers a loaded image's name, size, SHA-256 and CRC16 for reports, the checksum table being set
 * up before the CRC is taken.
 */
#include "tools/flash/file_facts.h"

#include "protocol/crc16.h"
#include "tools/flash/system_facts.h"

FileFacts DescribeFile(const std::string &file, const FirmwareImage &image) {
    Crc16Init(); // the table behind image.Crc()
    FileFacts facts;
    facts.file = file;
    facts.size = image.length;
    facts.sha256 = Sha256Hex(image.bytes, image.length);
    facts.crc16 = image.Crc();
    return facts;
}

const char *ToolVersion() {
    return QZ_TOOL_VERSION;
}

#include "records/file_facts.h"

#include "records/system_facts.h"

FileFacts DescribeFile(const std::string &file, const FirmwareImage &image) {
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

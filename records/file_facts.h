// What identifies the image a run sends: the file as named, its size, SHA-256 and CRC16, and
// the tool's version; shown in the JSON result of each port and written in every record.
#pragma once

#include "operations/firmware_image.h"

#include <cstdint>
#include <string>

struct FileFacts {
    std::string file;
    uint64_t size = 0;
    std::string sha256;
    uint16_t crc16 = 0;
};

FileFacts DescribeFile(const std::string &file, const FirmwareImage &image);

// "2.0.0.4": the project's version, as the build gives it.
const char *ToolVersion();

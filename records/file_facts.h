// What identifies the image a run sends: the file as named, as it is on the disk (its size and
// SHA-256) and the image made of it (its size, SHA-256, CRC16 and the file's format), and the
// tool's version; shown in the JSON result of each port and written in every record. A .hex
// and the .bin made from it differ as files and agree as images.
#pragma once

#include "operations/firmware_image.h"
#include "operations/image_files/image_format.h"

#include <cstdint>
#include <string>
#include <string_view>

struct FileFacts {
    std::string file;
    uint64_t size = 0;       // of the file on the disk
    std::string sha256;      // of the file on the disk
    uint16_t crc16 = 0;      // of the image over its length: the device's check value
    uint64_t image_size = 0; // the bytes the device receives, before the last block's fill
    std::string image_sha256;
    std::string image_format; // "bin", "ihex" or "srec"
};

// `content` is the file's bytes as read; `image` was made of them as `format`.
FileFacts DescribeFile(const std::string &file, std::string_view content,
                       const FirmwareImage &image, ImageFormat format);

// "2.0.0.4": the project's version, as the build gives it.
const char *ToolVersion();

// The one-port queries: the device's model and version, and its CRC16 of the image it holds
// against the file's. Each question is asked again every half second, for two seconds at
// most; the answers are the window's texts.
#pragma once

#include "operations/firmware_image.h"
#include "records/exit_status.h"
#include "tools/flash/ports/port_catalogue.h"

#include <cstdint>
#include <string>

struct QueryResult {
    ExitStatus status = ExitStatus::NoAnswer;
    std::string text; // the window's text, or why there is none
    bool answered = false;
    uint8_t model_code = 0, version_byte = 0; // version
    uint16_t device_crc = 0, file_crc = 0;    // verify: file_crc over crc_span, else length
    const char *crc_span = nullptr;           // verify: the span that matched; none: nullptr
};

// 0 with "QZ-Kite,Version Number:1.05"; 4 with "读取设备信息失败" or no answer.
QueryResult ReadVersion(const PortTarget &target, uint32_t baud);
// 0 when the device's CRC16 matches the file's over its length or its whole blocks, 6 when
// not, 4 unanswered. With `any_block_size` the whole blocks of every block size the tool knows
// count, else only those of the image's block size.
QueryResult VerifyImage(const PortTarget &target, uint32_t baud, const FirmwareImage &image,
                        bool any_block_size);

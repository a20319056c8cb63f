// A firmware file made into the image the device receives, whatever form the file has: a raw
// image as it is, Intel HEX and S-record by their records' addresses (image_assembler.h). For
// every front end: the window reads the file through its file object, the command line through
// a stream, both as an ImageSource.
#pragma once

#include "operations/firmware_image.h"
#include "operations/image_files/image_format.h"

#include <cstdint>
#include <string>
#include <string_view>

// The longest Intel HEX or S-record file read: several times what the largest image takes in
// records of a single byte each.
constexpr uint64_t MAX_RECORD_FILE_SIZE = 64ull << 20;

struct ImageFileSettings {
    ImageFormat format = ImageFormat::Binary;
    // The file's address of the device's address 0: a file linked for a chip that maps the
    // device's flash elsewhere names it. Records only; a raw image has no addresses.
    uint64_t flash_base = 0;
};

struct ImageFileResult {
    // Loaded (length 0 for a file without data), TooLong, Unreadable, or Refused.
    ImageLoad load = ImageLoad::Unreadable;
    // Refused: the line and what is wrong with it, "第12行：校验和错误…".
    std::string problem;
    // Refused for data wholly outside the device's flash, before it or starting past the
    // longest image: a file linked for a chip that maps the flash elsewhere, maybe.
    bool outside_flash = false;
};

// Makes the image (block size kept, all else replaced) of a file's whole content. Whatever the
// outcome but Loaded, no image is left: never a part of one.
ImageFileResult ImageFromContent(std::string_view content, const ImageFileSettings &settings,
                                 FirmwareImage *image);

// Reads the source whole into *content (kept for the file's digest) and makes the image of it:
// a raw image must stay under the image's limit, a record file under MAX_RECORD_FILE_SIZE.
ImageFileResult LoadImageFile(ImageSource &source, const ImageFileSettings &settings,
                              FirmwareImage *image, std::string *content);

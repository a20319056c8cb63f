// Builds the image the device receives out of a file's data records, each at its own address.
// The device numbers its blocks so that the image's first byte is its address 0x8000
// (BLOCK_BASE_ADDRESS): a record at the file's address A lands at image offset
// A - flash_base - 0x8000, where flash_base is the file's address of the device's address 0
// (0 for a file linked for the device's own addresses). Bytes no record writes stay zero, the
// fill the last block gets too, so that the device's image check agrees.
#pragma once

#include "operations/firmware_image.h"

#include <cstdint>
#include <string>
#include <vector>

class ImageAssembler {
public:
    // Clears the image; its block size sets the length limit.
    ImageAssembler(FirmwareImage *image, uint64_t flash_base);

    // Writes `size` bytes at the file's `address`, read from line `line`. "" when placed, else
    // what is wrong: data before the device's flash, past the length limit, or other bytes
    // than an earlier record wrote to the same address. Nothing is written then.
    std::string Place(uint64_t address, const uint8_t *data, size_t size, int line);
    // Whether the last refusal was of data wholly outside the device's flash: before it, or
    // starting past the longest image (not an image too long, whose data runs on past it).
    bool RefusedOutsideFlash() const { return outside_flash_; }

    // Gives the image its length, the highest address written + 1 - 0x8000: 0 when no record
    // held data.
    void Finish();

private:
    FirmwareImage *image_;
    uint64_t flash_start_;          // the file's address of the image's first byte
    uint32_t end_ = 0;              // the highest offset written + 1
    std::vector<uint32_t> line_of_; // the line that wrote each byte; 0 for none yet
    bool outside_flash_ = false;
};

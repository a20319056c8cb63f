/*
 * Places records into the image buffer by address and remembers which line wrote each byte, so
 * that overlapping records can be compared. The constructor empties the image, Place is called
 * once a record, and Finish comes last. Until Finish runs the image's length stays 0, however many
 * bytes have been placed.
 */
#include "operations/image_files/image_assembler.h"

#include "operations/image_files/record_text.h"
#include "protocol/frames.h"

#include <algorithm>

ImageAssembler::ImageAssembler(FirmwareImage *image, uint64_t flash_base)
    : image_(image), flash_start_(flash_base + BLOCK_BASE_ADDRESS) {
    image_->Clear();
    line_of_.assign(image_->Limit(), 0);
}

std::string ImageAssembler::Place(uint64_t address, const uint8_t *data, size_t size, int line) {
    if (size == 0)
        return "";
    if (address < flash_start_) {
        outside_flash_ = true;
        return "数据从地址 " + HexAddress(address) + " 开始，而设备的闪存从 " +
               HexAddress(flash_start_) + " 开始";
    }
    // The image must stay shorter than the limit: its last byte at offset limit - 2.
    const uint64_t offset = address - flash_start_;
    const uint64_t longest = image_->Limit() - 1;
    // With 1024-byte blocks longest is 131071: two bytes at offset 131070 run past it and are
    // merely too long, while data starting at 131071 counts as outside the flash.
    if (offset + size > longest) {
        outside_flash_ = offset >= longest;
        return "数据到地址 " + HexAddress(address + size - 1) + " 为止，超出长度上限：映像最多 " +
               std::to_string(longest) + " 字节（" + HexAddress(flash_start_) + " 至 " +
               HexAddress(flash_start_ + longest - 1) + "）";
    }
    // The whole record is compared before the next loop writes any of it, so a conflict in its
    // last byte leaves the buffer untouched. Equal bytes may repeat.
    for (size_t i = 0; i < size; ++i) {
        const uint32_t at = static_cast<uint32_t>(offset + i);
        if (line_of_[at] != 0 && image_->bytes[at] != data[i])
            return "地址 " + HexAddress(address + i) + " 的数据与第" +
                   std::to_string(line_of_[at]) + "行写入的不同";
    }
    for (size_t i = 0; i < size; ++i) {
        const uint32_t at = static_cast<uint32_t>(offset + i);
        if (line_of_[at] == 0) {
            image_->bytes[at] = data[i];
            line_of_[at] = static_cast<uint32_t>(line);
        }
    }
    end_ = std::max(end_, static_cast<uint32_t>(offset + size));
    return "";
}

void ImageAssembler::Finish() {
    image_->length = end_;
}

#include "operations/firmware_image.h"

#include "protocol/crc16.h"

#include <cctype>
#include <cstring>

const DeviceModel DEVICE_MODELS[] = {
    {"QZ-Tern", 1024},  {"QZ-Wren", 1024},   {"QZ-Robin", 1024},  {"QZ-Heron", 1024},
    {"QZ-Egret", 2048}, {"QZ-Finch", 1024},  {"QZ-Plover", 2048}, {"QZ-Lark", 1024},
    {"QZ-Kite", 1024},  {"QZ-Otter", 1024},  {"QZ-Otter2", 2048}, {"QZ-Crane", 1024},
    {"QZ-Ibis", 1024},  {"QZ-Bridge", 1024},
};
const int DEVICE_MODEL_COUNT = sizeof DEVICE_MODELS / sizeof DEVICE_MODELS[0];

uint16_t BlockSizeForModelRow(int row) {
    return row >= 0 && row < DEVICE_MODEL_COUNT ? DEVICE_MODELS[row].block_size
                                                : DEFAULT_BLOCK_SIZE;
}

int ModelRowByName(const char *name) {
    for (int row = 0; row < DEVICE_MODEL_COUNT; ++row) {
        const char *a = DEVICE_MODELS[row].name;
        const char *b = name;
        while (*a && *b &&
               std::tolower(static_cast<unsigned char>(*a)) ==
                   std::tolower(static_cast<unsigned char>(*b))) {
            ++a;
            ++b;
        }
        if (*a == '\0' && *b == '\0')
            return row;
    }
    return -1;
}

void FirmwareImage::Clear() {
    std::memset(bytes, 0, sizeof bytes);
    length = 0;
}

ImageLoad FirmwareImage::Load(ImageSource &source) {
    Clear();
    uint64_t file_length = 0;
    if (!source.Length(&file_length))
        return ImageLoad::Unreadable;
    // Compared before narrowing, so that a file of 4 GiB and more cannot wrap to a small length.
    if (file_length >= Limit())
        return ImageLoad::TooLong;
    // One byte more than the length fits in the buffer under the limit; getting it means the
    // file grew after its length was taken.
    const uint32_t wanted = static_cast<uint32_t>(file_length) + 1;
    uint32_t got = 0;
    if (!source.Read(bytes, wanted, &got) || got != file_length) {
        Clear();
        return ImageLoad::Unreadable;
    }
    length = static_cast<uint32_t>(file_length);
    return ImageLoad::Loaded;
}

uint16_t FirmwareImage::Crc() const {
    return Crc16(bytes, length);
}

uint16_t FirmwareImage::WholeBlocksCrc() const {
    const uint32_t span = BlockCount() * block_size;
    return Crc16(bytes, span <= IMAGE_BUFFER_SIZE ? span : IMAGE_BUFFER_SIZE);
}

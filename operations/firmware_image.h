// The firmware image held in memory and the block size it is sent in, with the rules for
// loading it: read whole, zero-filled behind, shorter than 128 blocks. It knows no window and
// no file API: a front end hands it an ImageSource over whatever file object it has.
#pragma once

#include "operations/device_models.h"

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t IMAGE_BUFFER_SIZE = 262144;
constexpr uint32_t MAX_IMAGE_BLOCKS = 128;

// A file being read: its length, then one read of its bytes. Failures are reported, never
// thrown.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    // False when the length cannot be told.
    virtual bool Length(uint64_t *length) = 0;
    // Reads up to `wanted` bytes in one read into `out`; false on a read error.
    virtual bool Read(uint8_t *out, uint32_t wanted, uint32_t *got) = 0;
};

// Refused: a file whose records are wrong or lie where the image cannot (image_files/).
enum class ImageLoad { Loaded, TooLong, Unreadable, Refused };

// Reads the whole source into *content when it is shorter than `limit`: Loaded, TooLong, or
// Unreadable (a read error, or a file that shrinks or grows under us), leaving "" then.
ImageLoad ReadWholeSource(ImageSource &source, uint64_t limit, std::string *content);

struct FirmwareImage {
    // Zero-filled before every load: the last block's tail is sent from this fill.
    uint8_t bytes[IMAGE_BUFFER_SIZE] = {};
    // 0 = no image.
    uint32_t length = 0;
    // 1024 or 2048.
    uint16_t block_size = DEFAULT_BLOCK_SIZE;

    // Images must be shorter than 128 blocks of the block size of the moment.
    uint32_t Limit() const { return static_cast<uint32_t>(block_size) * MAX_IMAGE_BLOCKS; }
    bool FitsBlockSize() const { return length < Limit(); }
    // Whole blocks that hold the image.
    uint32_t BlockCount() const { return (length + block_size - 1) / block_size; }

    // No image: the buffer all zeros.
    void Clear();
    // Reads the source into the cleared buffer. The length is set only when the whole file,
    // exactly as long as it said it was, was read under the limit: a file that shrinks or
    // grows under us, or cannot be read, leaves no image, never half of one.
    ImageLoad Load(ImageSource &source);
    // The image made of `content` when it is shorter than the limit; false (and no image)
    // otherwise.
    bool Assign(std::string_view content);
    // The CRC16 a device may compute of what it holds: over the image's length, or over the
    // whole blocks that hold it, zero fill included.
    uint16_t Crc() const;
    uint16_t WholeBlocksCrc() const;
    // Whether a device's CRC is the image's over either span.
    bool CrcMatches(uint16_t device_crc) const;
};

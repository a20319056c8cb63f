// The forms a firmware file comes in: the raw image, or the image as toolchains write it,
// Intel HEX or Motorola S-record, each record with its own address. The form is told by the
// file's extension or named by the user, never guessed from the content: a raw image may well
// begin with ':' or 'S'.
#pragma once

#include <string>

enum class ImageFormat { Binary, IntelHex, SRecord };

// By the name's extension, in any case: .hex .ihx .ihex are Intel HEX; .s19 .s28 .s37 .srec
// .mot .sx are S-record; anything else is a raw image.
ImageFormat FormatForPath(const std::string &path);

// The format's key where records and the command line name it: "bin", "ihex", "srec".
const char *FormatKey(ImageFormat format);
// Reads a key back; false when it names none.
bool FormatFromKey(const std::string &key, ImageFormat *format);

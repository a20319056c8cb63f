// Intel HEX: lines ":LLAAAATT<data>CC". Record types 00 (data), 01 (end of file, required:
// a file without it has lost its end), 02 (extended segment address: segment x 16) and 04
// (extended linear address: the upper 16 bits); 03 and 05 (start addresses) are read and
// ignored. Each line's checksum makes its bytes sum to 0.
#pragma once

#include "operations/image_files/image_assembler.h"

#include <string>
#include <string_view>

// Reads the file's text into the assembler; "" when the whole file was good, else the first
// problem with its line ("第12行：校验和错误…").
std::string ReadIntelHex(std::string_view text, ImageAssembler *image);

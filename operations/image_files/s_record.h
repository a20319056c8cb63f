// Motorola S-record: lines "Stcc<address><data>ss". S0 is a header; S1, S2 and S3 hold data at
// 16-, 24- and 32-bit addresses; S5 and S6 count the data records before them; S7, S8 and S9
// end the file (with a start address the device has no use for). Each line's checksum is the
// ones' complement of the sum of its count, address and data bytes.
//
// A file must end with an end record, or with a count record that matches: tools leave out
// the end record when they have no start address to give, but a file with neither may have
// lost its last lines.
#pragma once

#include "operations/image_files/image_assembler.h"

#include <string>
#include <string_view>

// Reads the file's text into the assembler; "" when the whole file was good, else the first
// problem with its line ("第12行：校验和错误…").
std::string ReadSRecord(std::string_view text, ImageAssembler *image);

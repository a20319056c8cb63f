/*
 * Maps file names and format keys to image formats through two constant tables. FormatForPath
 * lowers a copy of the path and compares its end with each extension, while FormatKey and
 * FormatFromKey search the same key table in opposite directions, so a key written by one is read
 * back by the other.
 */
#include "operations/image_files/image_format.h"

#include <algorithm>
#include <cctype>

namespace {

struct FormatRow {
    ImageFormat format;
    const char *key;
};

const FormatRow kFormats[] = {
    {ImageFormat::Binary, "bin"}, {ImageFormat::IntelHex, "ihex"}, {ImageFormat::SRecord, "srec"}};

struct ExtensionRow {
    const char *extension;
    ImageFormat format;
};

const ExtensionRow kExtensions[] = {
    {".hex", ImageFormat::IntelHex},  {".ihx", ImageFormat::IntelHex},
    {".ihex", ImageFormat::IntelHex}, {".s19", ImageFormat::SRecord},
    {".s28", ImageFormat::SRecord},   {".s37", ImageFormat::SRecord},
    {".srec", ImageFormat::SRecord},  {".mot", ImageFormat::SRecord},
    {".sx", ImageFormat::SRecord}};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool EndsWith(const std::string &text, const std::string &tail) {
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // tail.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// Only the end of the path counts: "a.hex.bin" is Binary. The dot is part of each extension, so
// "fw.ihex" does not match ".hex".
ImageFormat FormatForPath(const std::string &path) {
    const std::string name = Lower(path);
    for (const ExtensionRow &row : kExtensions)
        if (EndsWith(name, row.extension))
            return row.format;
    return ImageFormat::Binary;
}

const char *FormatKey(ImageFormat format) {
    for (const FormatRow &row : kFormats)
        if (row.format == format)
            return row.key;
    return "bin";
}

bool FormatFromKey(const std::string &key, ImageFormat *format) {
    // Keys must match exactly, case included; *format is left as it was when none does.
    for (const FormatRow &row : kFormats)
        if (key == row.key) {
            *format = row.format;
            return true;
        }
    return false;
}

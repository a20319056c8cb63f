/*
 * Loads the firmware file a request names into an image and its facts, or returns the one-line
 * reason why not. The path is checked first by name, size and kind, then opened, and StreamSource
 * feeds the stream to the LoadImageFile overload that takes a source. The outcome of that call is
 * turned into text for the user here. An empty string means success, and only then is *facts
 * written.
 */
#include "tools/flash/cli/image_file.h"

#include "operations/image_files/image_file.h"
#include "platform/console/terminal.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The image is read through a stdio stream over the file.
class StreamSource : public ImageSource {
public:
    explicit StreamSource(std::FILE *file) : file_(file) {}

    // Measures by seeking to the end, then goes back to the start so that the next Read begins at
    // byte 0.
    bool Length(uint64_t *length) override {
        if (std::fseek(file_, 0, SEEK_END) != 0)
            return false;
        const long end = std::ftell(file_);
        if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0)
            return false;
        *length = static_cast<uint64_t>(end);
        return true;
    }

    bool Read(uint8_t *out, uint32_t wanted, uint32_t *got) override {
        *got = static_cast<uint32_t>(std::fread(out, 1, wanted, file_));
        // A short or zero count at the end of the file is still a success; only a stream error
        // returns false.
        return !std::ferror(file_);
    }

private:
    // Borrowed: LoadImageFile opens the stream and closes it once the load is over.
    std::FILE *file_;
};

// Why the file cannot be read, with the system's reason when there is one.
std::string Unreadable(const std::string &path, int error) {
    // Zero means no system error was recorded, and its message would read like a success, so it is
    // left out.
    if (error == 0)
        return "文件读取失败：" + path;
    return "文件读取失败：" + path + "（" + std::generic_category().message(error) + "）";
}

// Checked before opening, so that a FIFO or a device never blocks the open.
std::string CheckFile(const std::string &path, ImageFormat format, uint64_t limit) {
    std::error_code error;
    const fs::path file = fs::u8path(path); // the name is UTF-8 on every system
    const fs::file_status status = fs::status(file, error);
    // Tested before the error code, which may also be set for a missing file and would hide this
    // plainer message.
    if (status.type() == fs::file_type::not_found)
        return "文件不存在：" + path;
    if (error)
        return "文件读取失败：" + path + "（" + error.message() + "）";
    if (status.type() != fs::file_type::regular)
        return "不是普通文件：" + path;
    const uintmax_t size = fs::file_size(file, error);
    if (error)
        return "文件读取失败：" + path + "（" + error.message() + "）";
    if (size == 0)
        return "文件为空：" + path;
    // The limit is one past the largest size accepted, hence limit - 1 in both messages.
    if (size >= limit)
        return "文件长度超出范围！" + path + " 有 " + std::to_string(size) + " 字节，" +
               (format == ImageFormat::Binary
                    ? "最多 " + std::to_string(limit - 1) + " 字节（128 块）"
                    : "记录文件最多 " + std::to_string(limit - 1) + " 字节");
    return "";
}

// A record file refused: the file, its line and what is wrong there.
std::string Refused(const FlashRequest &request, const ImageFileResult &result) {
    std::string reason = "文件内容有误：" + request.file + " " + result.problem;
    // The hint is for a user who gave no --flash-base; with one given, the reason stands alone.
    if (result.outside_flash && request.flash_base_text.empty())
        reason += "（文件若按另一个闪存地址链接，请用 --flash-base 给出文件中设备地址 0 的位置）";
    return reason;
}

} // namespace

std::string LoadImageFile(const FlashRequest &request, FirmwareImage *image, FileFacts *facts) {
    const std::string &path = request.file;
    image->Clear();
    image->block_size = request.block_size;
    // A record file spells its bytes out as text and so is longer than the image it holds, which
    // is why it has a limit of its own.
    const uint64_t limit =
        request.format == ImageFormat::Binary ? image->Limit() : MAX_RECORD_FILE_SIZE;
    const std::string reason = CheckFile(path, request.format, limit);
    if (!reason.empty())
        return reason;
    std::FILE *file = OpenForReading(path);
    // A file that passed CheckFile can still fail to open, for want of read permission or because
    // it has since gone.
    if (!file)
        return Unreadable(path, errno);
    StreamSource source(file);
    ImageFileSettings settings;
    settings.format = request.format;
    settings.flash_base = request.flash_base;
    std::string content;
    const ImageFileResult result = LoadImageFile(source, settings, image, &content);
    // Taken before fclose, which ends the stream's error flag and may change errno.
    const int read_error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    switch (result.load) {
    case ImageLoad::Loaded:
        // CheckFile refuses a file of zero bytes, but one with content can still load with no
        // data, such as records that carry none.
        if (image->length == 0)
            return "文件为空：" + path;
        *facts = DescribeFile(path, content, *image, request.format);
        return "";
    case ImageLoad::TooLong:
        return "文件长度超出范围！" + path;
    case ImageLoad::Refused:
        return Refused(request, result);
    case ImageLoad::Unreadable:
        break;
    }
    // Reached only for an unreadable source; read_error is 0 when the stream's error flag was not
    // set, and the message then gives no system reason.
    return Unreadable(path, read_error);
}

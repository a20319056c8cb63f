/*
 * Turns file content into a firmware image, choosing the path by the format in the settings.
 * LoadImageFile reads the source and passes the text to ImageFromContent, which copies a raw image
 * straight in or strips editor marks and hands record text to FromRecords. There a record reader
 * feeds an ImageAssembler, and its problem text decides between Loaded and Refused.
 */
#include "operations/image_files/image_file.h"

#include "operations/image_files/image_assembler.h"
#include "operations/image_files/intel_hex.h"
#include "operations/image_files/record_text.h"
#include "operations/image_files/s_record.h"

namespace {

bool OnlyBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

ImageFileResult FromRecords(std::string_view text, const ImageFileSettings &settings,
                            FirmwareImage *image) {
    ImageAssembler assembler(image, settings.flash_base);
    ImageFileResult result;
    result.problem = settings.format == ImageFormat::IntelHex ? ReadIntelHex(text, &assembler)
                                                              : ReadSRecord(text, &assembler);
    if (!result.problem.empty()) {
        // Records ahead of the faulty one are already in the buffer, so it is wiped again here.
        image->Clear();
        result.load = ImageLoad::Refused;
        result.outside_flash = assembler.RefusedOutsideFlash();
        return result;
    }
    // The length is set only now, after the reader has accepted the whole text.
    assembler.Finish();
    result.load = ImageLoad::Loaded;
    return result;
}

} // namespace

ImageFileResult ImageFromContent(std::string_view content, const ImageFileSettings &settings,
                                 FirmwareImage *image) {
    // The early return for blank text relies on this: it reports Loaded with the length left at 0.
    image->Clear();
    ImageFileResult result;
    if (settings.format == ImageFormat::Binary) {
        result.load = image->Assign(content) ? ImageLoad::Loaded : ImageLoad::TooLong;
        return result;
    }
    const std::string_view text = WithoutEditorMarks(content);
    // A file of nothing, or of blank lines only, holds no image: an empty file, not a cut one.
    if (OnlyBlank(text)) {
        result.load = ImageLoad::Loaded;
        return result;
    }
    return FromRecords(text, settings, image);
}

ImageFileResult LoadImageFile(ImageSource &source, const ImageFileSettings &settings,
                              FirmwareImage *image, std::string *content) {
    image->Clear();
    // Record text takes several characters for each image byte, so the image's own limit would
    // turn away valid files. The assembler applies that limit to the decoded data instead.
    const uint64_t limit =
        settings.format == ImageFormat::Binary ? image->Limit() : MAX_RECORD_FILE_SIZE;
    ImageFileResult result;
    result.load = ReadWholeSource(source, limit, content);
    if (result.load != ImageLoad::Loaded)
        return result;
    return ImageFromContent(*content, settings, image);
}

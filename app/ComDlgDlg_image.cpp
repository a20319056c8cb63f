// Loading the firmware image: the file the user chooses is read whole into the window's
// image, and the block size it will be sent in follows the model list.
#include "app/ComDlgDlg.h"
#include "app/window_image.h"

FirmwareImage WindowImage;
uint8_t (&ImageBuffer)[IMAGE_BUFFER_SIZE] = WindowImage.bytes;
uint32_t &ImageLength = WindowImage.length;
uint16_t &BlockSize = WindowImage.block_size;

namespace {

const char kFileFilter[] = "二进制文件 (*.bin)|*.bin|文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*||";
const char kTransferCancelled[] = "\r\n未完成的升级已取消，请重新开始升级！";

// The image is read through the window's file object.
class FileSource : public ImageSource {
public:
    explicit FileSource(CFile &file) : file_(file) {}

    bool Length(uint64_t *length) override {
        bool known = false;
        *length = file_.GetLength(&known);
        return known;
    }

    bool Read(uint8_t *out, uint32_t wanted, uint32_t *got) override {
        SetLastError(ERROR_SUCCESS);
        *got = file_.Read(out, wanted);
        return GetLastError() == ERROR_SUCCESS;
    }

private:
    CFile &file_;
};

ImageLoad LoadFile(CFile &file, const char *path) {
    if (!file.Open(path, CFile::modeRead | CFile::shareCompat))
        return ImageLoad::Unreadable;
    FileSource source(file);
    const ImageLoad result = WindowImage.Load(source);
    file.Close();
    return result;
}

} // namespace

void CComDlgDlg::UpdateBlockSize() {
    BlockSize = BlockSizeForModelRow(m_cbModel.GetCurSel());
}

void CComDlgDlg::OnChooseFile() {
    if (TransferBusy()) {
        ShowStatus("正在升级，请等待升级结束后再选择文件！", 30);
        return;
    }

    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kFileFilter,
                       this);
    if (dialog.DoModal() != IDOK)
        return;

    // The previous image is gone from here on, whatever becomes of the new file.
    m_strFilePath = dialog.GetPathName();
    WindowImage.Clear();
    UpdateBlockSize();
    const ImageLoad result = LoadFile(m_File, m_strFilePath.c_str());
    m_wSourceCrc = WindowImage.Crc();

    const bool cancelled = CancelUnfinishedTransfer();
    const char *tail = cancelled ? kTransferCancelled : "";
    // An empty file would be an upgrade of nothing: it is refused, and no image stays.
    if (result == ImageLoad::Loaded && ImageLength == 0) {
        ShowStatusFormat(STATUS_KEEP, "文件为空：%s%s", m_strFilePath.c_str(), tail);
        return;
    }
    switch (result) {
    case ImageLoad::Loaded:
        ShowStatusFormat(cancelled ? STATUS_KEEP : 60, "文件名：%s，文件长度：%d%s",
                         m_strFilePath.c_str(), static_cast<int>(ImageLength), tail);
        break;
    case ImageLoad::TooLong:
        ShowStatusFormat(STATUS_KEEP, "文件长度超出范围！%s", tail);
        break;
    case ImageLoad::Unreadable:
        ShowStatusFormat(STATUS_KEEP, "文件读取失败：%s%s", m_strFilePath.c_str(), tail);
        break;
    }
}

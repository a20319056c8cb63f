// Loading the firmware image: the file the user chooses is made into the window's image (read
// whole as a raw image, or by the addresses of its Intel HEX or S-record records), and the
// block size it will be sent in follows the model list.
#include "app/ComDlgDlg.h"
#include "app/window_image.h"
#include "operations/image_files/image_file.h"

FirmwareImage WindowImage;

namespace {

// The formats the window reads first, each on its own, then anything.
const char kFileFilter[] =
    "固件文件 (*.bin;*.hex;*.s19;*.srec)|*.bin;*.hex;*.ihx;*.ihex;*.s19;*.s28;*.s37;*.srec;*.mot;"
    "*.sx|二进制文件 (*.bin)|*.bin|Intel HEX 文件 (*.hex;*.ihx;*.ihex)|*.hex;*.ihx;*.ihex|"
    "S-record 文件 (*.s19;*.s28;*.s37;*.srec;*.mot;*.sx)|*.s19;*.s28;*.s37;*.srec;*.mot;*.sx|"
    "文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*||";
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

// The window takes files linked for the device's own addresses: a record file's data lies from
// 0x8000 on.
ImageFileResult LoadFile(CFile &file, const char *path, FirmwareImage &image) {
    ImageFileResult result;
    if (!file.Open(path, CFile::modeRead | CFile::shareCompat))
        return result;
    FileSource source(file);
    ImageFileSettings settings;
    settings.format = FormatForPath(path);
    std::string content;
    result = LoadImageFile(source, settings, &image, &content);
    file.Close();
    return result;
}

const char *FormatName(ImageFormat format) {
    return format == ImageFormat::IntelHex ? "Intel HEX" : "S-record";
}

} // namespace

void CComDlgDlg::UpdateBlockSize() {
    WindowImage.block_size = BlockSizeForModelRow(m_cbModel.GetCurSel());
}

bool CComDlgDlg::RefuseFileWhileSending() {
    if (!m_Port.Session().TransferBusy())
        return false;
    ShowStatus("正在升级，请等待升级结束后再选择文件！", 30);
    return true;
}

void CComDlgDlg::OnChooseFile() {
    if (RefuseFileWhileSending())
        return;
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kFileFilter,
                       this);
    if (dialog.DoModal() != IDOK)
        return;
    ChooseFile(dialog.GetPathName());
}

void CComDlgDlg::OnDropFiles(HDROP drop) {
    const std::vector<AfxDroppedFile> files = AfxDroppedFiles(drop);
    if (files.size() != 1) {
        ShowStatus("一次只能拖入一个固件文件！", STATUS_KEEP);
        return;
    }
    if (files[0].folder) {
        ShowStatus("不能拖入文件夹，请拖入一个固件文件！", STATUS_KEEP);
        return;
    }
    ChooseFile(files[0].path);
}

void CComDlgDlg::ChooseFile(const CString &path) {
    if (RefuseFileWhileSending())
        return;
    // The previous image is gone from here on, whatever becomes of the new file.
    m_strFilePath = path;
    WindowImage.Clear();
    UpdateBlockSize();
    const ImageFileResult result = LoadFile(m_File, m_strFilePath.c_str(), WindowImage);

    const bool cancelled = m_Port.Session().CancelUnfinishedTransfer();
    const char *tail = cancelled ? kTransferCancelled : "";
    // An empty file would be an upgrade of nothing: it is refused, and no image stays.
    if (result.load == ImageLoad::Loaded && WindowImage.length == 0) {
        ShowStatusFormat(STATUS_KEEP, "文件为空：%s%s", m_strFilePath.c_str(), tail);
        return;
    }
    const ImageFormat format = FormatForPath(m_strFilePath);
    switch (result.load) {
    case ImageLoad::Loaded:
        if (format == ImageFormat::Binary)
            ShowStatusFormat(cancelled ? STATUS_KEEP : 60, "文件名：%s，文件长度：%d%s",
                             m_strFilePath.c_str(), static_cast<int>(WindowImage.length), tail);
        else
            ShowStatusFormat(cancelled ? STATUS_KEEP : 60, "文件名：%s，%s 映像长度：%d%s",
                             m_strFilePath.c_str(), FormatName(format),
                             static_cast<int>(WindowImage.length), tail);
        break;
    case ImageLoad::TooLong:
        ShowStatusFormat(STATUS_KEEP, "文件长度超出范围！%s", tail);
        break;
    case ImageLoad::Unreadable:
        ShowStatusFormat(STATUS_KEEP, "文件读取失败：%s%s", m_strFilePath.c_str(), tail);
        break;
    case ImageLoad::Refused:
        ShowStatusFormat(STATUS_KEEP, "文件内容有误：%s\r\n%s%s", m_strFilePath.c_str(),
                         result.problem.c_str(), tail);
        break;
    }
}

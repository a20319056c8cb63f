// Loading the firmware image: the file the user chooses is read whole into the window's
// image, and the block size it will be sent in follows the model list.
#include "app/ComDlgDlg.h"
#include "app/window_image.h"

FirmwareImage WindowImage;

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

ImageLoad LoadFile(CFile &file, const char *path, FirmwareImage &image) {
    if (!file.Open(path, CFile::modeRead | CFile::shareCompat))
        return ImageLoad::Unreadable;
    FileSource source(file);
    const ImageLoad result = image.Load(source);
    file.Close();
    return result;
}

} // namespace

void CComDlgDlg::UpdateBlockSize() {
    WindowImage.block_size = BlockSizeForModelRow(m_cbModel.GetCurSel());
}

bool CComDlgDlg::RefusedWhileBusy() {
    if (!m_Port.Session().TransferBusy())
        return false;
    ShowStatus("正在升级，请等待升级结束后再选择文件！", 30);
    return true;
}

void CComDlgDlg::OnChooseFile() {
    if (RefusedWhileBusy())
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
    if (RefusedWhileBusy())
        return;
    // The previous image is gone from here on, whatever becomes of the new file.
    m_strFilePath = path;
    WindowImage.Clear();
    UpdateBlockSize();
    const ImageLoad result = LoadFile(m_File, m_strFilePath.c_str(), WindowImage);

    const bool cancelled = m_Port.Session().CancelUnfinishedTransfer();
    const char *tail = cancelled ? kTransferCancelled : "";
    // An empty file would be an upgrade of nothing: it is refused, and no image stays.
    if (result == ImageLoad::Loaded && WindowImage.length == 0) {
        ShowStatusFormat(STATUS_KEEP, "文件为空：%s%s", m_strFilePath.c_str(), tail);
        return;
    }
    switch (result) {
    case ImageLoad::Loaded:
        ShowStatusFormat(cancelled ? STATUS_KEEP : 60, "文件名：%s，文件长度：%d%s",
                         m_strFilePath.c_str(), static_cast<int>(WindowImage.length), tail);
        break;
    case ImageLoad::TooLong:
        ShowStatusFormat(STATUS_KEEP, "文件长度超出范围！%s", tail);
        break;
    case ImageLoad::Unreadable:
        ShowStatusFormat(STATUS_KEEP, "文件读取失败：%s%s", m_strFilePath.c_str(), tail);
        break;
    }
}

// Loading the firmware image: the file the user chooses is read whole into the fixed image
// buffer, and the block size it will be sent in follows the model list.
#include "app/ComDlgDlg.h"
#include "operations/image.h"
#include "protocol/crc16.h"

#include <cstring>

uint8_t ImageBuffer[IMAGE_BUFFER_SIZE];
uint32_t ImageLength = 0;
uint16_t BlockSize = 1024;

namespace {

const char kFileFilter[] = "二进制文件 (*.bin)|*.bin|文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*||";

// Indexed by the model list's row; the boot loaders of these devices take 2048-byte blocks,
// every other one 1024.
constexpr uint16_t kModelBlockSizes[] = {
    1024, // QZ-Tern
    1024, // QZ-Wren
    1024, // QZ-Robin
    1024, // QZ-Heron
    2048, // QZ-Egret
    1024, // QZ-Finch
    2048, // QZ-Plover
    1024, // QZ-Lark
    1024, // QZ-Kite
    1024, // QZ-Otter
    2048, // QZ-Otter2
    1024, // QZ-Crane
    1024, // QZ-Ibis
    1024, // QZ-Bridge
};
constexpr int kModelCount = sizeof kModelBlockSizes / sizeof kModelBlockSizes[0];

const char kTransferCancelled[] = "\r\n未完成的升级已取消，请重新开始升级！";

enum class LoadResult { Loaded, TooLong, Unreadable };

// Reads the file into the zero-filled ImageBuffer and sets ImageLength only when the whole
// file, exactly as long as it said it was, has been read: a file that cannot be opened,
// shrinks or grows under us leaves no image, never half of one.
LoadResult ReadImage(CFile &file, const char *path, uint32_t limit) {
    if (!file.Open(path, CFile::modeRead | CFile::shareCompat))
        return LoadResult::Unreadable;

    bool length_known = false;
    const ULONGLONG length = file.GetLength(&length_known);
    // Compared before narrowing, so that a file of 4 GiB and more cannot wrap to a small length.
    if (length_known && length >= limit) {
        file.Close();
        return LoadResult::TooLong;
    }

    LoadResult result = LoadResult::Unreadable;
    if (length_known) {
        // One byte more than the length fits in the buffer under the limit; getting it means
        // the file grew after its length was taken.
        const UINT wanted = static_cast<UINT>(length) + 1;
        SetLastError(ERROR_SUCCESS);
        const UINT got = file.Read(ImageBuffer, wanted);
        if (got == length && GetLastError() == ERROR_SUCCESS) {
            ImageLength = static_cast<uint32_t>(length);
            result = LoadResult::Loaded;
        }
    }
    file.Close();
    if (result != LoadResult::Loaded)
        std::memset(ImageBuffer, 0, sizeof ImageBuffer);
    return result;
}

} // namespace

void CComDlgDlg::UpdateBlockSize() {
    const int row = m_cbModel.GetCurSel();
    BlockSize = (row >= 0 && row < kModelCount) ? kModelBlockSizes[row] : 1024;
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
    std::memset(ImageBuffer, 0, sizeof ImageBuffer);
    ImageLength = 0;
    UpdateBlockSize();
    const uint32_t limit = static_cast<uint32_t>(BlockSize) * MAX_IMAGE_BLOCKS;
    const LoadResult result = ReadImage(m_File, m_strFilePath, limit);
    m_wSourceCrc = Crc16(ImageBuffer, ImageLength);

    const bool cancelled = CancelUnfinishedTransfer();
    const char *tail = cancelled ? kTransferCancelled : "";
    switch (result) {
    case LoadResult::Loaded:
        ShowStatusFormat(cancelled ? STATUS_KEEP : 60, "文件名：%s，文件长度：%d%s",
                         m_strFilePath.c_str(), static_cast<int>(ImageLength), tail);
        break;
    case LoadResult::TooLong:
        ShowStatusFormat(STATUS_KEEP, "文件长度超出范围！%s", tail);
        break;
    case LoadResult::Unreadable:
        ShowStatusFormat(STATUS_KEEP, "文件读取失败：%s%s", m_strFilePath.c_str(), tail);
        break;
    }
}

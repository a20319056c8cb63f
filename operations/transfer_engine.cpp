// The block transfer engine: the loaded image goes to the device one block at a time on the
// 10 ms transfer tick. A block that stays unacknowledged is sent again after its time-out, at
// most BLOCK_RETRIES more times; after the last block's acknowledgement the device is told to
// take the new image (CMD_UPGRADE_VERSION), and once it confirms, to run it (CMD_RUN). Where
// an acknowledgement may have been a stale one (some block went out twice, or an earlier run
// was cut short), the device's CRC of the image is checked first.
//
// All waiting is counted in ticks. With S the tick of a block's first send, the re-sends go
// out at S + 201, S + 402, ..., S + 1005, and from S + 1205 on the engine is silent.
#include "app/ComDlgDlg.h"
#include "operations/image.h"
#include "protocol/frames.h"
#include "protocol/rx_parser.h"

namespace {

const char kBlockAcknowledged[] = "第%d块数据发送成功！共%d块";
const char kUpgradeSucceeded[] = "固件程序升级成功！\r\n已成功运行程序！\r\n如需再次连接请先断电！";
const char kImageTooLong[] = "文件长度超出范围！";

// The status line shows a block's acknowledgement for 30 status ticks, about 3 s.
constexpr int32_t kBlockStatusTicks = 30;

} // namespace

void CComDlgDlg::OnStartUpgrade() {
    if (ImageLength == 0)
        return;
    // The model may have changed since the file was chosen: an image accepted under 2048-byte
    // blocks could need more blocks than the device's block numbers can name under 1024.
    if (ImageLength >= static_cast<uint32_t>(BlockSize) * MAX_IMAGE_BLOCKS) {
        ShowStatus(kImageTooLong, STATUS_KEEP);
        return;
    }
    const bool earlier_run_cut_short = m_nBlockIndex < m_nBlockCount;
    m_nBlockCount = static_cast<int32_t>((ImageLength + BlockSize - 1) / BlockSize);
    m_nBlockIndex = 0;
    m_nRetriesLeft = BLOCK_RETRIES;
    m_pBlockData = ImageBuffer;
    m_bSendBlock = 1;
    // Acknowledgements of an earlier run cut short may still be on their way.
    m_bAckMayBeStale = earlier_run_cut_short;
    m_bAcceptBlockAcks = true;
    m_bAwaitingImageCheck = false;
    m_nSendsOfBlock = 0;
}

void CComDlgDlg::OnTransferTick() {
    if (m_bSendBlock == 1) {
        // Always a whole block: the zero fill of ImageBuffer completes the last one.
        SendDataBlock(CMD_DATA_BLOCK, BlockNumberFor(m_nBlockIndex, BlockSize), m_pBlockData,
                      BlockSize);
        m_bSendBlock = 0;
        m_nTimeoutTicks = BLOCK_TIMEOUT_TICKS;
        if (++m_nSendsOfBlock > 1)
            m_bAckMayBeStale = true;
    }
    if (m_nBlockIndex < m_nBlockCount) {
        if (m_nTimeoutTicks > 0) {
            --m_nTimeoutTicks;
        } else if (m_nRetriesLeft > 0) {
            --m_nRetriesLeft;
            m_bSendBlock = 1;
        }
    }
}

void CComDlgDlg::OnBlockAck() {
    // The acknowledgement names the command, never the block: it always applies to the
    // current block, whichever send of it the device answered.
    switch (RxBuffer[RX_POS_PAYLOAD]) {
    case CMD_DATA_BLOCK:
        // A device must never be told to finish an image it did not receive whole in one
        // run: before the first start, and after a cancellation, nothing is being sent.
        if (!m_bAcceptBlockAcks)
            return;
        ShowStatusFormat(kBlockStatusTicks, kBlockAcknowledged, m_nBlockIndex + 1, m_nBlockCount);
        ++m_nBlockIndex;
        m_nSendsOfBlock = 0;
        if (m_nBlockIndex >= m_nBlockCount) {
            FinishImage();
            return;
        }
        m_pBlockData += BlockSize;
        m_bSendBlock = 1;
        m_nRetriesLeft = BLOCK_RETRIES;
        return;
    case CMD_UPGRADE_VERSION:
        // The device has confirmed the whole image: that success is reported before it is
        // told to run the image, whatever becomes of that command.
        ShowStatus(kUpgradeSucceeded, STATUS_KEEP);
        SendRun();
        return;
    default:
        return;
    }
}

void CComDlgDlg::FinishImage() {
    if (!m_bAckMayBeStale) {
        SendUpgradeVersion();
        return;
    }
    // Every block was answered, but perhaps one answer was an extra copy's: only the device's
    // CRC of what it holds shows whether it has every block.
    if (!m_bAwaitingImageCheck) {
        m_bAwaitingImageCheck = true;
        SendVerify();
    }
}

bool CComDlgDlg::OnImageChecked(uint16_t device_crc) {
    if (!m_bAwaitingImageCheck)
        return false;
    m_bAwaitingImageCheck = false;
    if (device_crc != m_wSourceCrc)
        return false;
    SendUpgradeVersion();
    return true;
}

bool CComDlgDlg::TransferBusy() const {
    if (m_bSendBlock == 1)
        return true;
    return m_nBlockIndex < m_nBlockCount && (m_nTimeoutTicks > 0 || m_nRetriesLeft > 0);
}

bool CComDlgDlg::CancelUnfinishedTransfer() {
    // Finished transfers stay as they are: their device holds the whole image, and a late
    // acknowledgement may still ask it again to take that image. A device whose image is
    // still being checked has not been told to take it: that transfer is unfinished too, and
    // the check's answer must not finish it under another image or block size.
    const bool unfinished = m_nBlockIndex < m_nBlockCount || m_bAwaitingImageCheck;
    if (!m_bAcceptBlockAcks || !unfinished)
        return false;
    m_bSendBlock = 0;
    m_nTimeoutTicks = 0;
    m_nRetriesLeft = 0;
    m_bAwaitingImageCheck = false;
    m_bAcceptBlockAcks = false;
    return true;
}

// The window's send operations: each builds its frame in TxBuffer and hands it to the port in
// one write. Without an open port the write sends nothing, and nobody is told: commands are
// fire-and-forget, and only data blocks are re-sent (by the transfer engine's time-out).
#include "app/ComDlgDlg.h"
#include "operations/image.h"
#include "protocol/frames.h"

namespace {

void WriteFrame(_thread_com &port, size_t length) {
    // A frame that did not fit was not built: better nothing on the line than a wrong byte.
    if (length == 0)
        return;
    port.write(reinterpret_cast<const char *>(TxBuffer), static_cast<int>(length));
}

} // namespace

void CComDlgDlg::SendDataBlock(uint8_t command, uint8_t block_number, const uint8_t *data,
                               unsigned size) {
    WriteFrame(m_Port,
               BuildDataBlockFrame(TxBuffer, sizeof TxBuffer, command, block_number, data, size));
}

void CComDlgDlg::SendVerify() {
    WriteFrame(m_Port, BuildVerifyFrame(TxBuffer, sizeof TxBuffer, ImageLength));
}

void CComDlgDlg::SendSaveParams() {
    WriteFrame(m_Port, BuildSaveParamsFrame(TxBuffer, sizeof TxBuffer));
}

void CComDlgDlg::SendReadVersion() {
    WriteFrame(m_Port, BuildShortCommandFrame(TxBuffer, sizeof TxBuffer, CMD_READ_VERSION));
}

void CComDlgDlg::SendUpgradeVersion() {
    WriteFrame(m_Port, BuildShortCommandFrame(TxBuffer, sizeof TxBuffer, CMD_UPGRADE_VERSION));
}

void CComDlgDlg::SendRun() {
    WriteFrame(m_Port, BuildShortCommandFrame(TxBuffer, sizeof TxBuffer, CMD_RUN));
}

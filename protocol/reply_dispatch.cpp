// Receiving on the window's thread: the receive thread only says that bytes wait; here they
// are read, fed to the parser and each valid reply handed to the action for its type.
#include "app/ComDlgDlg.h"
#include "protocol/frames.h"
#include "protocol/rx_parser.h"

namespace {

// The port's read returns at most one byte less than the buffer it is given.
constexpr int PORT_READ_CHUNK = 256;

} // namespace

LRESULT CComDlgDlg::OnPortData(WPARAM, LPARAM) {
    char chunk[PORT_READ_CHUNK];
    const int count = m_Port.read(chunk, sizeof chunk);
    for (int i = 0; i < count; ++i) {
        // A reply is acted on before the rest of the chunk is parsed.
        if (RxFeedByte(static_cast<uint8_t>(chunk[i]))) {
            DispatchReply();
            ResetRxBuffer();
        }
    }
    return 0;
}

void CComDlgDlg::DispatchReply() {
    switch (RxBuffer[RX_POS_TYPE]) {
    case RPL_VERIFY:
        OnVerifyReply();
        break;
    case RPL_VERSION:
        OnVersionReply();
        break;
    case RPL_CONNECT:
        OnConnectReply();
        break;
    case RPL_BLOCK_ACK:
        OnBlockAck();
        break;
    default:
        // Replies of other types are valid frames with nothing to act on.
        break;
    }
}

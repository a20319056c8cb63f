// The main window: a modal dialog built from template 102 that owns the serial port and the
// transfer engine's counters, routes every button, timer and port notification to its
// handler, and reports through the status line. Each handler lives in the file of its
// subsystem (serial/, protocol/, operations/); this class is the frame they attach to.
#pragma once

#include "platform/framework/afx.h"
#include "res/resource.h"
#include "serial/serial_com.h"

#include <cstdint>

constexpr UINT_PTR TIMER_STATUS = 1;   // every 100 ms: the status countdown
constexpr UINT_PTR TIMER_TRANSFER = 2; // every 10 ms: the block transfer engine

// Ticks of TIMER_STATUS left before the status line is cleared; STATUS_KEEP keeps the text.
constexpr int STATUS_KEEP = 9999;
extern int32_t StatusTicks;
// Holds the longest status text, the file-name text with a full path.
constexpr size_t STATUS_BUFFER_SIZE = 4096 + 256;
extern char StatusBuffer[STATUS_BUFFER_SIZE];

// Where a minimised window draws its icon along one axis: centred, with an odd pixel of
// free space going to the left or top margin, and 0 when the icon is one pixel larger.
constexpr int CentredIconOffset(int client_extent, int icon_extent) {
    return (client_extent - icon_extent + 1) / 2;
}

class CComDlgDlg : public CDialog {
public:
    enum { IDD = IDD_COMDLG_DIALOG };

    explicit CComDlgDlg(CWnd *parent = nullptr);
    ~CComDlgDlg() override;

    // ---- Members, in declaration order ----
    CComboBox m_cbBaud;
    CComboBox m_cbPort;
    CEdit m_editStatus;
    uint16_t m_wSourceCrc = 0;
    CFile m_File;
    CString m_strFilePath;
    int32_t m_nBlockCount = 0;
    const uint8_t *m_pBlockData = nullptr;
    int32_t m_bSendBlock = 0;
    int32_t m_nRetriesLeft = 0;
    int32_t m_nTimeoutTicks = 0;
    int32_t m_nBlockIndex = 0;
    HICON m_hIcon = nullptr;
    _thread_com m_Port;
    CComboBox m_cbModel;

    // ---- Status line ----
    void ShowStatus(const char *text, int32_t ticks);
    // Formats into StatusBuffer, never past its end, then shows it.
    void ShowStatusFormat(int32_t ticks, const char *format, ...)
        __attribute__((format(printf, 3, 4)));

    // ---- Framework overrides ----
    void DoDataExchange(CDataExchange *dx) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;

    // ---- Window's own handlers ----
    afx_msg void OnPaint();
    afx_msg HICON OnQueryDragIcon();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnAbout();
    afx_msg void OnSave();

    // ---- Port discovery and connection (serial/port_control.cpp) ----
    void FillPortList();
    int GetPortNumber();
    afx_msg void OnOpenClosePort();

    // ---- Command frames (protocol/send_commands.cpp) ----
    void SendDataBlock(uint8_t command, uint8_t block_number, const uint8_t *data, unsigned size);
    afx_msg void SendVerify();
    afx_msg void SendSaveParams();
    afx_msg void SendReadVersion();
    afx_msg void SendUpgradeVersion();
    afx_msg void SendRun();

    // ---- Receiving (protocol/reply_dispatch.cpp) ----
    afx_msg LRESULT OnPortData(WPARAM wparam, LPARAM lparam);
    void DispatchReply();

    // ---- Image loading (operations/image_loader.cpp) ----
    void UpdateBlockSize();
    afx_msg void OnChooseFile();

    // ---- Block transfer engine (operations/transfer_engine.cpp) ----
    // Re-sends of a block after its first send, and the ticks each send waits for its
    // acknowledgement.
    static constexpr int32_t BLOCK_RETRIES = 5;
    static constexpr int32_t BLOCK_TIMEOUT_TICKS = 200;
    // Whether a data block's acknowledgement may advance the transfer: set by a start,
    // cleared by a cancellation, false before the first start.
    bool m_bAcceptBlockAcks = false;
    // Sends of the current block in this run.
    int32_t m_nSendsOfBlock = 0;
    // Some block of this run went out more than once (or an earlier run was cut short), so
    // an acknowledgement may have been an extra copy's, taken for the next block's: the
    // device's CRC of the image is checked before it is told to take the image.
    bool m_bAckMayBeStale = false;
    // CMD_VERIFY has gone out for that check; its reply decides.
    bool m_bAwaitingImageCheck = false;
    afx_msg void OnStartUpgrade();
    void OnTransferTick();
    void OnBlockAck();
    // True while blocks are going out (armed, or waiting with re-sends left).
    bool TransferBusy() const;
    // The image or block size of a transfer changed: a transfer that has not finished is
    // cancelled and its late acknowledgements ignored until the next start. Shows nothing;
    // returns whether a transfer was cancelled, so the caller can say so.
    bool CancelUnfinishedTransfer();
    // The device's CRC of the image, asked for by the engine, has come: true when it matches
    // the file's and the device was told to take the image.
    bool OnImageChecked(uint16_t device_crc);
    // The last block is acknowledged: the device is told to take the image, after the check
    // of its CRC where an acknowledgement may have been stale.
    void FinishImage();

    // ---- Device queries (operations/device_queries.cpp) ----
    void OnVersionReply();
    void OnVerifyReply();
    void OnConnectReply();

    DECLARE_MESSAGE_MAP()
};

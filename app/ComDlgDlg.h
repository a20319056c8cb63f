// The main window: a modal dialog built from template 102 that owns the serial port with its
// upgrade session, routes every button, timer and port notification to its handler, and
// reports through the status line. The session does the protocol's work; the port's driver
// feeds it the port's bytes and the transfer tick and writes its frames; the window shows
// what it reports.
#pragma once

#include "driver/port_driver.h"
#include "operations/status_texts.h"
#include "platform/framework/afx.h"
#include "res/resource.h"

#include <cstdint>
#include <vector>

constexpr UINT_PTR TIMER_STATUS = 1;   // every 100 ms: the status countdown
constexpr UINT_PTR TIMER_TRANSFER = 2; // every 10 ms: the block transfer engine

// Ticks of TIMER_STATUS left before the status line is cleared; STATUS_KEEP keeps the text.
extern int32_t StatusTicks;
// Holds the longest status text, the file-name text with a full path.
constexpr size_t STATUS_BUFFER_SIZE = 4096 + 256;
extern char StatusBuffer[STATUS_BUFFER_SIZE];

// True from a successful open by button 1 to the next close by button 1.
extern bool PortOpen;
// Indexed by the baud list's selection.
extern const uint32_t BaudRates[8];

// Where a minimised window draws its icon along one axis: centred, with an odd pixel of
// free space going to the left or top margin, and 0 when the icon is one pixel larger.
constexpr int CentredIconOffset(int client_extent, int icon_extent) {
    return (client_extent - icon_extent + 1) / 2;
}

class CComDlgDlg : public CDialog, private PortListener {
public:
    enum { IDD = IDD_COMDLG_DIALOG };

    explicit CComDlgDlg(CWnd *parent = nullptr);
    ~CComDlgDlg() override;

    // The window's port and the session on it, over the window's image. Declared first: the
    // members below name the session's counters.
    PortDriver m_Port;

    // ---- Members, in declaration order ----
    CComboBox m_cbBaud;
    CComboBox m_cbPort;
    CEdit m_editStatus;
    CFile m_File;
    CString m_strFilePath;
    HICON m_hIcon = nullptr;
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

    // ---- The port list (app/ComDlgDlg_port_list.cpp) ----
    // The ports that are there, at the start; the first one chosen.
    void FillPortList();
    // The list follows the ports that came and went; the chosen one stays while it is there.
    void RefreshPortList();
    afx_msg void OnPortListDropDown();
    afx_msg void OnActivate(UINT state, CWnd *other, BOOL minimized);

    // ---- Connection (app/ComDlgDlg_ports.cpp) ----
    int GetPortNumber();
    afx_msg void OnOpenClosePort();
    // A port whose device has gone (unplugged, powered off, its line hung up) is closed at
    // once, its run ended, and the user told: nothing waits on time-outs into nothing.
    void CloseLostPort();

    // ---- Command frames, built by the session and sent by the port's driver ----
    afx_msg void SendVerify() { m_Port.Session().SendVerify(); }
    afx_msg void SendSaveParams() { m_Port.Session().SendSaveParams(); }
    afx_msg void SendReadVersion() { m_Port.Session().SendReadVersion(); }
    afx_msg void SendUpgradeVersion() { m_Port.Session().SendUpgradeVersion(); }
    afx_msg void SendRun() { m_Port.Session().SendRun(); }

    // ---- Receiving: the driver reads the port's bytes into the session ----
    afx_msg LRESULT OnPortData(WPARAM wparam, LPARAM lparam);

    // ---- Image loading (app/ComDlgDlg_image.cpp) ----
    void UpdateBlockSize();
    afx_msg void OnChooseFile();
    // Loads the file at `path` as 选择文件 does once its dialog has named it (a raw image, or
    // Intel HEX or S-record by its extension): whatever else names a file goes the same way.
    void ChooseFile(const CString &path);
    // No file is chosen while blocks are going out: says so, and true then.
    bool RefuseFileWhileSending();
    // One file dropped from the file manager is chosen as "选择文件" chooses it.
    afx_msg void OnDropFiles(HDROP drop);

    // ---- Block transfer engine, run by the session ----
    // Nothing is sent while the port is closed: the user is told so at once.
    afx_msg void OnStartUpgrade();
    // How the last run ended, and whether one has: for the scripted runs that judge it.
    bool m_bOutcomeReported = false;
    UpgradeReport m_LastOutcome;

private:
    void ShowStatus(const StatusText &status) { ShowStatus(status.text.c_str(), status.ticks); }
    // Button 1 offers "打开串口" again and the lists may change.
    void ShowPortClosed();
    // Adds the ports the list lacks, in text order.
    void AddPortItems(const std::vector<int> &ports);

    // What the session reports goes to the status line; its outcome is also kept.
    void OnOutcome(const UpgradeReport &report) override;
    void OnStartRefused(StartRefusal why) override;
    void OnBlockAcknowledged(int32_t done, int32_t count) override;
    void OnVersion(uint8_t model_code, uint8_t version_byte) override;
    void OnDeviceCrc(uint16_t device_crc, uint16_t image_crc, bool matches) override;
    void OnConnected() override;

public:
    DECLARE_MESSAGE_MAP()
};
